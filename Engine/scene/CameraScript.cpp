// The camera script functions: which camera a scene looks through (its base camera layer, the
// one the scene made for itself; layers that chores add lie in front of it and win), the field of
// view, screen positions of world points, and the keys and settle flag of the navigation camera
// an agent may carry. A camera or a navigation camera is the object data of the agent's node
// under the empty name; none is ever made here. They follow the agent function conventions
// (AgentArgs).
#include "anim/AnimOrChore.h"
#include "chore/Chore.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "path/NavCam.h"
#include "propset/PropertySet.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

Camera* CameraOf(Agent* agent)
{
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

NavCam* NavCamOf(Agent* agent)
{
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<NavCam>(Symbol(), false) : nullptr;
}

// The agent's camera; without one the "not a camera" line is written. Null without an agent
// (silently) or without a camera.
Camera* RequireCamera(Agent* agent)
{
    if (!agent)
        return nullptr;
    Camera* camera = CameraOf(agent);
    if (!camera)
        AgentArgs::ErrorLine() << "Agent \"" << agent->mName << "\" is not a camera.\n";
    return camera;
}

// Reads the agent at 1, empties the stack and applies the scene's camera operation to its camera.
// Answers the camera (null when there was none).
template <class Apply>
Camera* WithSceneCamera(lua_State* L, Apply apply)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    Camera* camera = RequireCamera(agent.Get());
    if (camera && agent->mpScene)
        apply(*agent->mpScene, camera);
    return camera;
}

// Stores the value in the key of the agent's own runtime set, making the key there when it is
// missing. Nothing without a runtime set.
template <class T>
void WriteNavKey(Agent* agent, const char* key, const T& value)
{
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return;
    if (PropertySet::KeyInfo* info = props->GetKeyInfo(Symbol(key), true, false))
        info->SetValue(&value, GetMetaClassDescription<T>());
}

// Arguments 2, 3 and 4 as the vector (x, y, z).
Vector3 NumbersAt2(lua_State* L)
{
    return Vector3(AgentArgs::Number(L, 2), AgentArgs::Number(L, 3), AgentArgs::Number(L, 4));
}

// The modes a script may choose, compared with case; the two later modes are set by the engine.
constexpr struct {
    const char* mName;
    int mValue;
} kScriptModes[] = {
    {"eNone", 1},           {"eLookAt", 2},         {"eOrbit", 3},
    {"eAnimation_Track", 4}, {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
};

} // namespace

// Makes the camera the only one of the scene's base layer. The frame after it is not drawn, even
// when nothing changed, so a cut never shows one frame through the old camera.
QV_SCRIPT_FUNCTION(Cameras, CameraActivate)
{
    if (WithSceneCamera(L, [](Scene& scene, Camera* camera) { scene.SetCamera(camera); }))
        GetSceneServices().RaiseRenderDelay(1);
    return 0;
}

QV_SCRIPT_FUNCTION(Cameras, CameraPush)
{
    WithSceneCamera(L, [](Scene& scene, Camera* camera) { scene.PushCamera(camera); });
    return 0;
}

QV_SCRIPT_FUNCTION(Cameras, CameraPop)
{
    WithSceneCamera(L, [](Scene& scene, Camera* camera) { scene.RemoveCamera(camera); });
    return 0;
}

QV_SCRIPT_FUNCTION(Cameras, CameraGetFOV)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    const Camera* camera = RequireCamera(agent.Get());
    lua_pushnumber(L, camera ? camera->mHFOV : 0.0f);
    return 1;
}

QV_SCRIPT_FUNCTION(Cameras, CameraSetFOV)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const float degrees = AgentArgs::Number(L, 2);
    AgentArgs::Clear(L);
    if (Camera* camera = RequireCamera(agent.Get()))
        camera->SetHFOV(degrees);
    return 0;
}

// The point as fractions of the screen from its left and top edges, with its depth before the
// camera; no value without an agent, nil for an agent that is not a camera.
QV_SCRIPT_FUNCTION(Cameras, CameraGetScreenPosFromWorldPos)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    Vector3 world;
    AgentArgs::GetVector3(L, 2, world);
    AgentArgs::Clear(L);
    if (!agent)
        return 0;
    const Camera* camera = RequireCamera(agent.Get());
    if (!camera) {
        lua_pushnil(L);
        return 1;
    }
    return AgentArgs::PushVector3(L, camera->GetScreenPosFromWorldPos(world));
}

// The settle flag counts only as the last of exactly two arguments; otherwise the call settles.
QV_SCRIPT_FUNCTION(Cameras, CameraSettle)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const bool settle = AgentArgs::Count(L) == 2 ? AgentArgs::Truth(L, 2) : true;
    AgentArgs::Clear(L);
    if (NavCam* navCam = NavCamOf(agent.Get()))
        navCam->SetSettle(settle);
    return 0;
}

// Only a navigation camera on its way is unsettled.
QV_SCRIPT_FUNCTION(Cameras, CameraGetSettled)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    const NavCam* navCam = NavCamOf(agent.Get());
    lua_pushboolean(L, !(navCam && navCam->mbMoving));
    return 1;
}

// The navigation keys are written whether or not the agent carries a navigation camera: the
// module reads them when it is attached.

QV_SCRIPT_FUNCTION(Cameras, CameraSetNavTarget)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Ptr<Agent> target = AgentArgs::GetAgent(L, 2);
    AgentArgs::Clear(L);
    if (agent && target)
        WriteNavKey<String>(agent.Get(), "NavCam - Target Agent", target->mName);
    return 0;
}

QV_SCRIPT_FUNCTION(Cameras, CameraSetNavTargetOffset)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Vector3 offset = NumbersAt2(L);
    AgentArgs::Clear(L);
    WriteNavKey(agent.Get(), "NavCam - Target Offset", offset);
    return 0;
}

QV_SCRIPT_FUNCTION(Cameras, CameraSetNavHome)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Vector3 home = NumbersAt2(L);
    AgentArgs::Clear(L);
    WriteNavKey(agent.Get(), "NavCam - Home Position", home);
    return 0;
}

// A name outside the table, in another case or cut short, changes nothing.
QV_SCRIPT_FUNCTION(Cameras, CameraSetNavMode)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const String name = AgentArgs::Text(L, 2);
    AgentArgs::Clear(L);
    for (const auto& mode : kScriptModes) {
        if (name == mode.mName) {
            NavCam::EnumMode value;
            value.mVal = mode.mValue;
            WriteNavKey(agent.Get(), "NavCam - Mode", value);
            break;
        }
    }
    return 0;
}

QV_SCRIPT_FUNCTION(Cameras, CameraSetNavResetOnActivate)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const bool reset = AgentArgs::Truth(L, 2);
    AgentArgs::Clear(L);
    WriteNavKey(agent.Get(), "NavCam - Reset on Activate", reset);
    return 0;
}

// The chore to play, as a chore name or a chore handle; anything else stores an empty chore.
QV_SCRIPT_FUNCTION(Cameras, CameraSetNavChore)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AnimOrChore value;
    value.mhChore = ScriptManager::GetHandleParameter<Chore>(L, 2);
    AgentArgs::Clear(L);
    WriteNavKey(agent.Get(), "NavCam - Animation", value);
    return 0;
}
