// The light script functions. None touches a light or a light group: each edits a key of one of
// the agent's property sets ("Light Groups" of the scene set, "Render Lighting Groups" of the
// scene set or the agent's own), and the key callbacks of the light and the mesh object carry the
// change out. An agent that is not found is reported on "ScriptError" and nothing changes.
#include "core/console/ConsoleBase.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "meta/MetaContainerDescriptions.h"
#include "propset/PropertySet.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "script/ScriptFunctionList.h"

namespace {

const Symbol kLightGroupsKey("Light Groups");
const Symbol kLightingGroupsKey("Render Lighting Groups");

// The light-group functions' trace level on "ScriptOutput".
constexpr int32_t kLightTraceLevel = 5;

ConsoleBase& LightTrace() { return ConsoleOut(kLightTraceLevel, "ScriptOutput"); }

void LightAgentNotFound(const char* function) { AgentArgs::ErrorLine() << function << ": agent not found\n"; }

// Adds the group to (or removes it from) "Light Groups" of the agent's scene set, written only
// when the set of names changes.
void EditLightGroups(Agent* agent, const String& group, bool add)
{
    PropertySet* sceneProps = PropertySet::FromHandle(agent->GetSceneProperties());
    if (!sceneProps)
        return;
    MetaClassDescription* type = GetMetaClassDescription<Set<String>>();
    // A set the scene set holds itself is changed where it lies and stored onto itself, which
    // notifies the change: a script adding thousands of groups does not copy them all each time.
    PropertySet::KeyInfo* local = sceneProps->GetKeyInfo(kLightGroupsKey, false, false);
    if (Set<String>* held = local ? local->GetValuePtr<Set<String>>() : nullptr) {
        const bool changed = add ? held->insert(group).second : held->erase(group) != 0;
        if (changed)
            local->SetValue(held, type);
        return;
    }
    // An inherited set (or none) becomes the scene set's own.
    Set<String> groups;
    sceneProps->GetKeyValue<Set<String>>(kLightGroupsKey, groups, true);
    const bool holds = groups.find(group) != groups.end();
    if (holds == add)
        return;
    if (add)
        groups.insert(group);
    else
        groups.erase(group);
    if (PropertySet::KeyInfo* info = sceneProps->GetKeyInfo(kLightGroupsKey, true, false))
        info->SetValue(&groups, type);
}

// The two console lines name the agent and the group; the doubled blanks are the lines' own.
int LightGroupFunction(lua_State* L, const char* function, const char* agentText, const char* groupText, bool add)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    if (!agent) {
        AgentArgs::Clear(L);
        LightAgentNotFound(function);
        return 0;
    }
    LightTrace() << agentText << agent->mName << "\n";
    const String group = AgentArgs::Text(L, 2);
    LightTrace() << groupText << group << "\n";
    AgentArgs::Clear(L);
    EditLightGroups(agent.Get(), group, add);
    return 0;
}

} // namespace

QV_SCRIPT_FUNCTION(LightsShaders, LightAddGroup)
{
    return LightGroupFunction(L, "LightAddGroup", "light agent name in  LightAddGroup  is: ",
                              "light group name in  LightAddGroup  is: ", true);
}

QV_SCRIPT_FUNCTION(LightsShaders, LightRemoveGroup)
{
    return LightGroupFunction(L, "LightRemoveGroup", "light agent name in  LightRemoveGroup is: ",
                              "light group name in  LightRemoveGroup is: ", false);
}

// Every diffuse texture of the agent's mesh is mapped to the group in "Render Lighting Groups" of
// the agent's scene set, or of its own set when exactly three arguments are given and the third
// is false. Entries for other names stay.
QV_SCRIPT_FUNCTION(LightsShaders, ShaderSetLightGroup)
{
    const int count = AgentArgs::Count(L);
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const String group = AgentArgs::Text(L, 2);
    const bool sceneProps = count == 3 ? AgentArgs::Truth(L, 3) : true;
    AgentArgs::Clear(L);
    if (!agent) {
        LightAgentNotFound("ShaderSetLightGroup");
        return 0;
    }
    Node* node = agent->GetNode();
    RenderObject_Mesh* object = node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr;
    if (!object)
        return 0;
    const Handle<D3DMesh> handle = object->GetMeshHandle();
    const D3DMesh* mesh = static_cast<const D3DMesh*>(handle.GetHandleObjectPointer());
    if (!mesh)
        return 0;
    PropertySet* target = sceneProps ? PropertySet::FromHandle(agent->GetSceneProperties())
                                     : PropertySet::FromHandle(agent->mhProps);
    if (!target)
        return 0;
    Map<String, String> groups;
    target->GetKeyValue<Map<String, String>>(kLightingGroupsKey, groups, true);
    for (const String& name : mesh->mDiffuseTextureNames)
        groups[name] = group;
    if (PropertySet::KeyInfo* info = target->GetKeyInfo(kLightingGroupsKey, true, false))
        info->SetValue(&groups, GetMetaClassDescription<Map<String, String>>());
    return 0;
}
