// The game-logic property set: made at start-up, emptied at shutdown, and changed by scripts
// through the script functions at the end of this file.
#include "app/GameLogic.h"

#include "app/GameEngine.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "propset/RuntimeProperties.h"
#include "rules/GameLogicHook.h"
#include "scene/Agent.h"
#include "scene/AgentScript.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"

Handle<PropertySet>& GetGameLogicProps()
{
    // Never destroyed: the handle may still hold an entry when the process ends.
    static Handle<PropertySet>* sGameLogic = new Handle<PropertySet>;
    return *sGameLogic;
}

namespace {
// The rules reach the handle from the start: anything that can set it links this file.
const bool sInstalled = (InstallGameLogicHook(&GetGameLogicProps), true);
} // namespace

String GetDefaultGameLogicPropsName()
{
    String name;
    if (PropertySet* prefs = PropertySet::FromHandle(GameEngine::GetPrefs())) {
        const Symbol key("Default Game Logic Properties");
        if (!prefs->ExistKey(key, true))
            prefs->SetKeyValue<String>(key, String());
        prefs->GetKeyValue<String>(key, name, true);
    }
    return name;
}

void GameLogicInit()
{
    InstallGameLogicHook(&GetGameLogicProps);
    GetGameLogicProps() = GetOrCreateRuntimePropertySet(String("runtime_game_logic.prop"));
    // Without a name there is no parent set, and the game-logic set stays without one.
    const String parentName = GetDefaultGameLogicPropsName();
    if (!parentName.empty())
        GameLogicSetParent(Handle<PropertySet>(parentName));
}

void GameLogicShutdown() { GetGameLogicProps().Clear(); }

void GameLogicSetParent(const Handle<PropertySet>& parent)
{
    PropertySet* logic = PropertySet::FromHandle(GetGameLogicProps());
    if (logic && logic->IsMyParent(parent, true))
        return;
    GameLogicClearProps();
    if (logic && PropertySet::FromHandle(parent))
        logic->AddParent(parent, false);
}

void GameLogicClearProps()
{
    PropertySet* logic = PropertySet::FromHandle(GetGameLogicProps());
    if (!logic)
        return;
    logic->ClearParents();
    logic->ClearKeys(true);
}

void GameLogicUseAgentProps(const Ptr<Agent>& agent)
{
    Handle<PropertySet>& logic = GetGameLogicProps();
    logic.Clear();
    if (agent)
        logic = agent->mhProps;
}

// ---------------------------------------------------------------------------------------------
// Script functions: choosing, reading and clearing the set that rules test and change. They live
// here, beside the game logic, because scripts sit below the application.

QV_SCRIPT_FUNCTION(GameLogic, GameLogicSet)
{
    const Handle<PropertySet> set = ScriptManager::GetHandleParameter<PropertySet>(L, 1);
    lua_settop(L, 0);
    GameLogicSetParent(set);
    return 0;
}

QV_SCRIPT_FUNCTION(GameLogic, GameLogicSetAgent)
{
    const Ptr<Agent> agent = ScriptGetAgent(L, 1);
    lua_settop(L, 0);
    if (agent)
        GameLogicUseAgentProps(agent);
    return 0;
}

QV_SCRIPT_FUNCTION(GameLogic, GameLogicGet)
{
    lua_settop(L, 0);
    ScriptManager::PushValue(L, &GetGameLogicProps(), GetMetaClassDescription<Handle<PropertySet>>());
    return 1;
}

QV_SCRIPT_FUNCTION(GameLogic, GameLogicClear)
{
    lua_settop(L, 0);
    GameLogicClearProps();
    return 0;
}

QV_SCRIPT_FUNCTION(GameLogic, GameLogicSetChangedCallback)
{
    // The name is read and dropped: nothing calls a game-logic changed callback.
    ScriptArgs::Text(L, 1);
    lua_settop(L, 0);
    return 0;
}
