// The script functions of an agent's life: create, duplicate, find, rename, reorder, restore
// and destroy agents, their destroy callbacks, the actor map's pass-through and the style-idle
// switch. Each follows the agent conventions (scene/AgentScriptArgs.h): arguments by position,
// the stack emptied before acting, a missing agent answered quietly, never a script error.
#include "chore/Style.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "propset/PropertySet.h"
#include "render/objects/RenderObject_Mesh.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

// Scripts give angles in degrees; the factor is the float 0.017453292, widened.
constexpr double kDegreesToRadians = 0.01745329238474369;

// The name an agent is looked up under: agent names match in any case.
Ptr<Agent> FindAgentNamed(const String& name) { return Agent::FindAgent(name.LowerCaseCopy()); }

void LogUnableToCreate(const String& name) { AgentArgs::ErrorLine() << "Unable to create agent \"" << name << "\"\n"; }

// The agent's table, or the creation failure line and nil.
int ReturnCreated(lua_State* L, Agent* agent, const String& name)
{
    if (agent && AgentArgs::PushAgent(L, agent) > 0)
        return lua_gettop(L);
    if (!agent)
        LogUnableToCreate(name);
    lua_pushnil(L);
    return lua_gettop(L);
}

// The optional arguments of AgentCreate. They are read only when the call has 3 to 7 arguments,
// and then only up to the last one given.
struct CreateOptions {
    Vector3 mPosition = Vector3(0.0f, 0.0f, 0.0f);
    Quaternion mRotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    Ptr<Scene> mpScene;
    bool mbHidden = false;
    bool mbTransient = true;
};

CreateOptions ReadCreateOptions(lua_State* L)
{
    CreateOptions options;
    const int count = AgentArgs::Count(L);
    if (count < 3 || count > 7)
        return options;
    if (count >= 7)
        options.mbTransient = AgentArgs::Truth(L, 7);
    if (count >= 6)
        options.mbHidden = AgentArgs::Truth(L, 6);
    if (count >= 5)
        options.mpScene = ScriptManager::GetSceneParameter(L, 5);
    // A position or rotation given as text keeps its default.
    if (count >= 4 && lua_istable(L, 4)) {
        Vector3 degrees(0.0f, 0.0f, 0.0f);
        AgentArgs::GetVector3(L, 4, degrees);
        options.mRotation.SetEuler(static_cast<float>(degrees.x * kDegreesToRadians),
                                   static_cast<float>(degrees.y * kDegreesToRadians),
                                   static_cast<float>(degrees.z * kDegreesToRadians));
    }
    if (lua_istable(L, 3))
        AgentArgs::GetVector3(L, 3, options.mPosition);
    return options;
}

// The first set of the agent's class sets, in the set's order, when it can be loaded; empty
// otherwise.
Handle<PropertySet> FirstClassProperties(Agent* agent)
{
    const Set<Handle<PropertySet>> classes = agent->GetClassProperties();
    if (classes.empty())
        return Handle<PropertySet>();
    const Handle<PropertySet>& first = *classes.begin();
    return PropertySet::FromHandle(first) ? first : Handle<PropertySet>();
}

} // namespace

QV_SCRIPT_FUNCTION(Agents, AgentExists)
{
    const bool named = AgentArgs::HasText(L, 1);
    const String name = AgentArgs::Text(L, 1);
    AgentArgs::Clear(L);
    if (!named) {
        AgentArgs::ErrorLine() << "AgentExists: No agent name specified!\n";
        lua_pushboolean(L, false);
        return 1;
    }
    lua_pushboolean(L, FindAgentNamed(name) != nullptr);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentFind)
{
    const bool named = AgentArgs::HasText(L, 1);
    const String name = AgentArgs::Text(L, 1);
    AgentArgs::Clear(L);
    const Ptr<Agent> agent = FindAgentNamed(name);
    if (!agent && named)
        AgentArgs::ErrorLine() << "Unable to find an agent named \"" << name << "\"\n";
    return AgentArgs::PushAgentOrNil(L, agent.Get());
}

QV_SCRIPT_FUNCTION(Agents, AgentCreate)
{
    const String name = AgentArgs::Text(L, 1);
    const Handle<PropertySet> props = ScriptManager::GetHandleParameter<PropertySet>(L, 2);
    CreateOptions options = ReadCreateOptions(L);
    AgentArgs::Clear(L);

    Ptr<Scene> scene = options.mpScene ? options.mpScene : Ptr<Scene>(Scene::GetBottomScene());
    if (!scene || props.IsEmpty() || !PropertySet::FromHandle(props))
        return ReturnCreated(L, nullptr, name);
    bool created = false;
    Ptr<Agent> agent =
        scene->AddAgent(name, props, options.mPosition, options.mRotation, options.mbTransient, &created);
    // Hidden from the start, and so recorded that a restore keeps it hidden.
    if (agent && options.mbHidden) {
        agent->SetHidden(true);
        if (agent->mpScene)
            agent->mpScene->CaptureAgentInfo(agent, Scene::kRecordVisibility);
    }
    return ReturnCreated(L, agent.Get(), name);
}

QV_SCRIPT_FUNCTION(Agents, AgentDuplicate)
{
    const String name = AgentArgs::Text(L, 1);
    const Ptr<Agent> source = AgentArgs::GetAgent(L, 2);
    AgentArgs::Clear(L);
    if (!source || !source->mpScene || !source->GetNode())
        return ReturnCreated(L, nullptr, name);
    const Handle<PropertySet> props = FirstClassProperties(source.Get());
    if (props.IsEmpty())
        return ReturnCreated(L, nullptr, name);
    // Only the class set and the world placement carry over: the copy hangs on nothing.
    Node* node = source->GetNode();
    const Vector3 position = node->GetWorldPosition();
    const Quaternion rotation = node->GetWorldQuaternion();
    const Ptr<Scene> scene = source->mpScene;
    const Ptr<Agent> agent = scene->AddAgent(name, props, position, rotation, true);
    return ReturnCreated(L, agent.Get(), name);
}

QV_SCRIPT_FUNCTION(Agents, AgentDestroy)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    // Carried out by the next frame's scene step; the agent is found until then.
    if (agent && agent->mpScene)
        agent->mpScene->QueueAgentDestroy(agent);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentGetName)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    const String name = agent ? agent->mName : String();
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentSetName)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const String name = AgentArgs::Text(L, 2);
    AgentArgs::Clear(L);
    if (!agent) {
        AgentArgs::ErrorLine() << "AgentSetName() -- agent is invalid or nil.";
        return 0;
    }
    if (agent->mpScene)
        agent->mpScene->RenameAgent(agent, name);
    else
        agent->SetName(name);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentInsert)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Ptr<Agent> before = AgentArgs::GetAgent(L, 2);
    AgentArgs::Clear(L);
    if (agent && before && before->mpScene)
        before->mpScene->MoveAgentInfoBefore(agent->mName, before->mName);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentRestore)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    int mode = Scene::kRecordAllParts;
    if (AgentArgs::Has(L, 2))
        mode = AgentArgs::Int(L, 2) <= 1 ? Scene::kRecordPlacement : Scene::kRecordVisibility;
    AgentArgs::Clear(L);
    if (agent && agent->mpScene)
        agent->mpScene->RestoreAgent(agent, mode);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentIsReferenced)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (agent)
        lua_pushboolean(L, agent->mbReferenced);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentIsValid)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (agent)
        lua_pushboolean(L, true);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentAddOnDestroyCallback)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    lua_State* main = ScriptManager::GetState();
    if (agent && main) {
        // The callback keeps a reference made in the main state; a call from a script thread
        // moves the value there first.
        if (AgentArgs::Has(L, 2))
            lua_pushvalue(L, 2);
        else
            lua_pushnil(L);
        if (L != main)
            lua_xmove(L, main, 1);
        agent->mDestroyCallbacks.AddTail(new LUAFunction(lua_gettop(main)));
        lua_pop(main, 1);
    }
    AgentArgs::Clear(L);
    return 0;
}

// Loads the agent's mesh and textures ahead of its first draw: its mesh object prepares at once.
QV_SCRIPT_FUNCTION(Agents, AgentPreLoad)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (RenderObject_Mesh* mesh = node ? node->GetObjData<RenderObject_Mesh>(Symbol(), false) : nullptr)
        mesh->PrepareToDraw();
    return 0;
}

// Actors are agents here: every argument comes back as it was.
QV_SCRIPT_FUNCTION(ActorAgentMaps, AgentToActor) { return lua_gettop(L); }

// Keeps every agent's style-idle callbacks bound from its set-up on, for the rest of the process:
// nothing turns the switch off again.
QV_SCRIPT_FUNCTION(ActorAgentMaps, StyleIdleUsePersistentBehavior)
{
    AgentArgs::Clear(L);
    Style::SetIdleUsePersistentBehavior(true);
    return 0;
}
