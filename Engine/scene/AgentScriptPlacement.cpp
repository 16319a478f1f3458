// The script functions that read and change where an agent is and how it is turned: its local
// and world position and rotation, and the local transform of one named node of the agent. They
// work on the agent's scene-graph node and keep nothing. Angles on the script side are degrees
// taken as Euler angles: SetEuler builds them (X, then Y, then Z about fixed axes) and GetEuler
// reads them in another order, so angles read back differ from those set when both the Y and
// the Z angle are turned; shipped scripts were written against exactly that.
#include "core/math/MathUtil.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "script/ScriptFunctionList.h"

namespace {

Vector3 ToRadians(const Vector3& degrees) { return degrees * kDegToRad; }
Vector3 ToDegrees(const Vector3& radians) { return radians * kRadToDeg; }

Quaternion FromEulerDegrees(const Vector3& degrees)
{
    const Vector3 radians = ToRadians(degrees);
    Quaternion q;
    q.SetEuler(radians.x, radians.y, radians.z);
    return q;
}

Vector3 EulerDegrees(const Quaternion& q)
{
    Vector3 radians;
    q.GetEuler(radians.x, radians.y, radians.z);
    return ToDegrees(radians);
}

// The vector argument, (0, 0, 0) when it is neither a vector table nor vector text (the reader
// reports that).
Vector3 VectorArg(lua_State* L, int index)
{
    Vector3 v;
    AgentArgs::GetVector3(L, index, v);
    return v;
}

// The node name argument when the call has that many arguments, else the empty name.
String NodeNameArg(lua_State* L, int index)
{
    return AgentArgs::Has(L, index) ? AgentArgs::Text(L, index) : String();
}

// The node a named-node call works on: the agent's own node for the empty name, else the agent's
// node of that name (a bone of its skeleton; never a node of a neighbouring agent). Null, with
// the line on "ScriptError", when there is none.
Ptr<Node> NamedNode(Agent* agent, const String& name)
{
    if (name.empty())
        return Ptr<Node>(agent->GetNode());
    Ptr<Node> node = agent->FindNode(Symbol(name));
    if (!node)
        AgentArgs::ErrorLine() << "Unable to find node named \"" << name << "\"\n";
    return node;
}

// The agent argument when it has a node to work on.
Ptr<Agent> PlacedAgent(lua_State* L, int index)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, index);
    return agent && agent->GetNode() ? agent : Ptr<Agent>();
}

int PushVectorOrNil(lua_State* L, const Node* node, const Vector3& value)
{
    if (node)
        AgentArgs::PushVector3(L, value);
    else
        lua_pushnil(L);
    return 1;
}

// Turns the node about an axis of its own frame, after its current rotation. The axis is taken
// as given: only the quaternion built from it is normalised.
void TurnAboutOwnAxis(Node* node, const Vector3& axis, float degrees)
{
    const Quaternion r = Quaternion::FromAxisHalfAngle(axis, degrees * kDegToRad * 0.5f);
    node->SetLocalQuaternion(node->GetLocalQuaternion() * r);
}

// The agent's node (or its node named by the second argument) read by `position`; nil without
// an agent or that node.
template <class Read>
int PushNodePosition(lua_State* L, Read position)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const String name = NodeNameArg(L, 2);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    const Ptr<Node> node = NamedNode(agent.Get(), name);
    return PushVectorOrNil(L, node.Get(), node ? Vector3(position(*node)) : Vector3());
}

} // namespace

QV_SCRIPT_FUNCTION(Agents, AgentSetPos)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const Vector3 position = VectorArg(L, 2);
    AgentArgs::Clear(L);
    if (agent)
        agent->GetNode()->SetLocalPosition(position);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentGetPos)
{
    return PushNodePosition(L, [](Node& node) { return node.GetLocalPosition(); });
}

QV_SCRIPT_FUNCTION(Agents, AgentGetWorldPos)
{
    return PushNodePosition(L, [](Node& node) { return node.GetWorldPosition(); });
}

QV_SCRIPT_FUNCTION(Agents, AgentSetWorldPos)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    // The position is read only for an agent: without one the call reports nothing more.
    const Vector3 position = agent ? VectorArg(L, 2) : Vector3();
    AgentArgs::Clear(L);
    if (agent)
        agent->GetNode()->SetWorldPosition(position);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentGetRot)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const String name = NodeNameArg(L, 2);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    // A node that is not found reads as no rotation, not as nil.
    const Ptr<Node> node = NamedNode(agent.Get(), name);
    AgentArgs::PushVector3(L, node ? EulerDegrees(node->GetLocalQuaternion()) : Vector3());
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentSetRot)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const Vector3 angles = VectorArg(L, 2);
    const String name = NodeNameArg(L, 3);
    AgentArgs::Clear(L);
    if (!agent)
        return 0;
    if (const Ptr<Node> node = NamedNode(agent.Get(), name))
        node->SetLocalQuaternion(FromEulerDegrees(angles));
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentGetWorldRot)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    AgentArgs::Clear(L);
    if (agent)
        AgentArgs::PushVector3(L, EulerDegrees(agent->GetNode()->GetWorldQuaternion()));
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentSetWorldRot)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const Vector3 angles = VectorArg(L, 2);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    agent->GetNode()->SetWorldRotation(FromEulerDegrees(angles));
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentIncYRot)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const float degrees = AgentArgs::Number(L, 2);
    AgentArgs::Clear(L);
    if (agent)
        TurnAboutOwnAxis(agent->GetNode(), Vector3::Up, degrees);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentIncRot)
{
    const Ptr<Agent> agent = PlacedAgent(L, 1);
    const Vector3 axis = VectorArg(L, 2);
    const float degrees = AgentArgs::Number(L, 3);
    AgentArgs::Clear(L);
    if (agent)
        TurnAboutOwnAxis(agent->GetNode(), axis, degrees);
    return 0;
}
