// The script functions that take points and directions between an agent's own frame and the
// world, give its forward and right directions, measure distances and angles to targets, and
// turn it toward a point, at once or one step per call. An agent's frame looks along +Z with +Y
// up, so its right is -X. They work on the agent's node and keep nothing between calls.
#include <cmath>

#include "core/math/MathUtil.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "script/ScriptFunctionList.h"

namespace {

// The vector argument, (0, 0, 0) when it is neither a vector table nor vector text (the reader
// reports that).
Vector3 VectorArg(lua_State* L, int index)
{
    Vector3 v;
    AgentArgs::GetVector3(L, index, v);
    return v;
}

// The node of the agent argument; null without an agent (or an agent without a node).
Ptr<Node> AgentNodeArg(lua_State* L, int index)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, index);
    return Ptr<Node>(agent ? agent->GetNode() : nullptr);
}

// A world point in the node's own frame.
Vector3 WorldToLocal(Node* node, const Vector3& point)
{
    const Transform& world = node->GetGlobalTransform();
    return world.mRot.Conjugate() * (point - world.mTrans);
}

// The vector computed from the node, or nil without one.
template <class Compute>
int PushFromNode(lua_State* L, Node* node, Compute compute)
{
    if (node)
        AgentArgs::PushVector3(L, compute(node));
    else
        lua_pushnil(L);
    return 1;
}

// One of the node's own axes, turned into the world when world is set, else into its parent's
// frame. The world flag counts only when it is the call's last argument of two.
int PushAxis(lua_State* L, const Vector3& axis)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const bool world = AgentArgs::Count(L) == 2 && AgentArgs::Truth(L, 2);
    AgentArgs::Clear(L);
    if (!node) {
        lua_pushnil(L);
        return 1;
    }
    const Quaternion& q = world ? node->GetGlobalTransform().mRot : node->GetLocalQuaternion();
    AgentArgs::PushVector3(L, q * axis);
    return 1;
}

} // namespace

QV_SCRIPT_FUNCTION(Agents, AgentGetForwardVec) { return PushAxis(L, Vector3::Forward); }

QV_SCRIPT_FUNCTION(Agents, AgentGetRightVec) { return PushAxis(L, Vector3::Right); }

QV_SCRIPT_FUNCTION(Agents, AgentLocalToWorld)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const Vector3 point = VectorArg(L, 2);
    AgentArgs::Clear(L);
    return PushFromNode(L, node.Get(), [&](Node* n) {
        const Transform& world = n->GetGlobalTransform();
        return world.mTrans + world.mRot * point;
    });
}

QV_SCRIPT_FUNCTION(Agents, AgentWorldToLocal)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const Vector3 point = VectorArg(L, 2);
    AgentArgs::Clear(L);
    return PushFromNode(L, node.Get(), [&](Node* n) { return WorldToLocal(n, point); });
}

QV_SCRIPT_FUNCTION(Agents, AgentRotateToWorld)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const Vector3 direction = VectorArg(L, 2);
    AgentArgs::Clear(L);
    return PushFromNode(L, node.Get(), [&](Node* n) { return n->GetGlobalTransform().mRot * direction; });
}

QV_SCRIPT_FUNCTION(Agents, AgentRotateToLocal)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const Vector3 direction = VectorArg(L, 2);
    AgentArgs::Clear(L);
    return PushFromNode(L, node.Get(),
                        [&](Node* n) { return n->GetGlobalTransform().mRot.Conjugate() * direction; });
}

// Yaw then pitch, in degrees, of the target seen from the agent's position plus an offset in
// world axes, measured in the agent's frame.
QV_SCRIPT_FUNCTION(Agents, AgentGetAnglesTo)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const Vector3 target = VectorArg(L, 2);
    const Vector3 offset = AgentArgs::Has(L, 3) ? VectorArg(L, 3) : Vector3();
    AgentArgs::Clear(L);
    Vector3 angles;
    if (node) {
        const Vector3 eye = node->GetWorldPosition() + offset;
        const Vector3 d = node->GetGlobalTransform().mRot.Conjugate() * (target - eye);
        angles = Vector3::DirectionToSpherical(d);
    }
    lua_pushnumber(L, angles.y * kRadToDeg);
    lua_pushnumber(L, angles.z * kRadToDeg);
    return 2;
}

QV_SCRIPT_FUNCTION(Agents, AgentDistanceToAgent)
{
    const Ptr<Node> from = AgentNodeArg(L, 1);
    const Ptr<Node> to = AgentNodeArg(L, 2);
    AgentArgs::Clear(L);
    const float distance = from && to ? (to->GetWorldPosition() - from->GetWorldPosition()).Length() : 0.0f;
    lua_pushnumber(L, distance);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentFacePos)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const Vector3 point = VectorArg(L, 2);
    AgentArgs::Clear(L);
    if (node)
        node->FacePosition(point);
    return 0;
}

// One step of a turn about the agent's own up axis toward the target, at most rate degrees per
// second of this frame. True once the step covered the remaining yaw. Pitch plays no part: a
// target straight above or below counts as ahead.
QV_SCRIPT_FUNCTION(Agents, AgentTurnTowards)
{
    const Ptr<Node> node = AgentNodeArg(L, 1);
    const Vector3 target = VectorArg(L, 3);
    const float rate = AgentArgs::Number(L, 2);
    AgentArgs::Clear(L);
    if (!node) {
        lua_pushboolean(L, false);
        return 1;
    }
    const float maxStep = rate * kDegToRad * GetSceneServices().GetFrameTime();
    const Vector3 d = WorldToLocal(node.Get(), target);
    const float yaw = std::atan2(d.x, d.z);
    const bool reached = maxStep > std::fabs(yaw);
    const float step = reached ? yaw : maxStep * (yaw > 0.0f ? 1.0f : -1.0f);
    Quaternion r;
    r.SetEuler(0.0f, step, 0.0f);
    node->SetLocalQuaternion(node->GetLocalQuaternion() * r);
    lua_pushboolean(L, reached);
    return 1;
}
