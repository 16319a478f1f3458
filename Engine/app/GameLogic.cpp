// The game-logic property set: made at start-up, emptied at shutdown, and changed by scripts.
#include "app/GameLogic.h"

#include "app/GameEngine.h"
#include "app/RuntimeProperties.h"
#include "scene/Agent.h"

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
