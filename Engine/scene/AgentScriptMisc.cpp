// The remaining agent script functions: hiding and showing an agent (and what hangs on it),
// whether it is selectable for the game, the camera and scene it belongs to, its mover, the
// lighting groups of its mesh, whether its mesh draws with alpha blending and the rebinding of
// its skeleton. Only AgentEnableMover reports a missing agent; the others answer nil or false,
// or change nothing.
#include "anim/Skeleton.h"
#include "anim/SkeletonInstance.h"
#include "core/container/Map.h"
#include "meta/MetaContainerDescriptions.h"
#include "path/Mover.h"
#include "propset/PropertySet.h"
#include "render/objects/Camera.h"
#include "render/objects/RenderObject_MeshQueries.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Scene.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

const Symbol kGameSelectable("Game Selectable");
const Symbol kRenderLightingGroups("Render Lighting Groups");

// The alpha mode of a triangle set drawn with alpha blending.
constexpr int kAlphaModeBlend = 1;

RenderObject_Mesh* MeshObjectOf(Agent* agent)
{
    return agent->GetNode() ? RenderObject_MeshQueries::Get().mpFind(agent->GetNode()) : nullptr;
}

// The three conditions under which the mesh render object draws a triangle set in its alpha
// pass: forced alpha, a constant alpha applied, or a triangle set of the loaded mesh blended.
bool DrawsWithAlpha(RenderObject_Mesh* mesh)
{
    const RenderObject_MeshQueries& q = RenderObject_MeshQueries::Get();
    if (q.mpIsForceAlpha(mesh) || q.mpHasConstantAlphaBuffer(mesh))
        return true;
    const Handle<D3DMesh> handle = q.mpGetMeshHandle(mesh);
    const D3DMesh* loaded = static_cast<const D3DMesh*>(handle.GetHandleObjectPointer());
    if (!loaded)
        return false;
    const int count = q.mpGetTriangleSetCount(*loaded);
    for (int i = 0; i < count; ++i)
        if (q.mpGetTriangleSetAlphaMode(*loaded, i) == kAlphaModeBlend)
            return true;
    return false;
}

} // namespace

// With descendants only when the call has a third argument and it is true.
QV_SCRIPT_FUNCTION(Agents, AgentHide)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const bool hidden = AgentArgs::Truth(L, 2);
    const bool descendants = AgentArgs::Has(L, 3) && AgentArgs::Truth(L, 3);
    AgentArgs::Clear(L);
    if (!agent)
        return 0;
    agent->SetHidden(hidden);
    if (descendants)
        agent->SetChildrenHidden(hidden);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentIsHidden)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent)
        lua_pushnil(L);
    else
        lua_pushboolean(L, agent->mbHidden);
    return 1;
}

// The value is converted to the key's type as any script value written to a property is; the
// agent's selectable follows the key through its callback.
QV_SCRIPT_FUNCTION(Agents, AgentSetSelectable)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    if (agent)
        ScriptManager::SetHandlePropertyValue(L, agent->mhProps, kGameSelectable, 2);
    AgentArgs::Clear(L);
    return 0;
}

// The agent carrying the scene's camera, or nil.
QV_SCRIPT_FUNCTION(Agents, AgentGetCamera)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    Camera* camera = agent ? agent->GetSceneCamera() : nullptr;
    return AgentArgs::PushAgentOrNil(L, camera ? camera->GetAgent().Get() : nullptr);
}

// The script object of the scene's resource; nothing when the scene has none.
QV_SCRIPT_FUNCTION(Agents, AgentGetScene)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    if (!agent->mpScene)
        return 0;
    return ScriptManager::PushScriptObject(L, agent->mpScene->GetHandle());
}

// Disabling keeps the mover and only clears its flag; an agent without one gets one either way.
QV_SCRIPT_FUNCTION(Agents, AgentEnableMover)
{
    const bool enable = AgentArgs::Truth(L, 2);
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent) {
        AgentArgs::ErrorLine() << "Unable to find agent\n";
        return 0;
    }
    if (!agent->GetNode())
        return 0;
    // Null only when the engine heap is exhausted.
    if (Mover* mover = agent->GetNode()->GetObjData<Mover>(Symbol(), true)) {
        mover->SetAgent(agent);
        mover->SetEnabled(enable);
    }
    return 0;
}

// Every part of the mesh named in the key is lit by the group; the map, keys kept, is written
// into the agent's own set, which tells the mesh render object. Without the key nothing is
// written, so parts stay lit by the default group.
QV_SCRIPT_FUNCTION(Agents, AgentSetLightingForAllTextures)
{
    const String group = AgentArgs::Text(L, 2);
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props || !props->ExistKey(kRenderLightingGroups, true))
        return 0;
    // A value of another type (a hostile class set) is left alone.
    Map<String, String> groups;
    if (!props->GetKeyValue<Map<String, String>>(kRenderLightingGroups, groups, true))
        return 0;
    for (auto& entry : groups)
        entry.second = group;
    if (PropertySet::KeyInfo* info = props->GetKeyInfo(kRenderLightingGroups, true, false))
        info->SetValue(&groups, GetMetaClassDescription<Map<String, String>>());
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentHasAlphaBlendedTexture)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    RenderObject_Mesh* mesh = agent ? MeshObjectOf(agent.Get()) : nullptr;
    lua_pushboolean(L, mesh && DrawsWithAlpha(mesh));
    return 1;
}

// Binds the skeleton to the agent's skeleton instance, then rebinds the mesh (first to nothing,
// then to its own mesh) so the mesh render object builds its per-triangle-set state again for the
// new skeleton.
QV_SCRIPT_FUNCTION(Agents, AgentResetSkeletonHomogenousInfo)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<Skeleton> skeleton = ScriptManager::GetHandleParameter<Skeleton>(L, 2);
    AgentArgs::Clear(L);
    if (!agent || !agent->GetNode() || !skeleton.GetHandleObjectPointer())
        return 0;
    if (SkeletonInstance* instance = agent->GetNode()->GetObjData<SkeletonInstance>(Symbol(), false))
        instance->SetSkeleton(skeleton);
    if (RenderObject_Mesh* mesh = MeshObjectOf(agent.Get())) {
        const RenderObject_MeshQueries& q = RenderObject_MeshQueries::Get();
        const Handle<D3DMesh> own = q.mpGetMeshHandle(mesh);
        q.mpSetMesh(mesh, Handle<D3DMesh>());
        q.mpSetMesh(mesh, own);
    }
    return 0;
}
