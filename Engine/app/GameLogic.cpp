// The game-logic property set: made at start-up, emptied at shutdown.
#include "app/GameEngine.h"
#include "app/RuntimeProperties.h"

void GameLogicInit()
{
    Handle<PropertySet>& gameLogic = GetGameLogicProps();
    gameLogic = GetOrCreateRuntimePropertySet(String("runtime_game_logic.prop"));

    String parentName;
    if (PropertySet* prefs = PropertySet::FromHandle(GameEngine::GetPrefs())) {
        const Symbol key("Default Game Logic Properties");
        if (!prefs->ExistKey(key, true))
            prefs->SetKeyValue<String>(key, String());
        prefs->GetKeyValue<String>(key, parentName, true);
    }

    PropertySet* set = PropertySet::FromHandle(gameLogic);
    if (!set || parentName.empty())
        return;
    Handle<PropertySet> parent(parentName);
    if (set->IsMyParent(parent, true))
        return;
    set->ClearParents();
    set->ClearKeys(true);
    if (PropertySet::FromHandle(parent))
        set->AddParent(parent, false);
}

void GameLogicShutdown() { GetGameLogicProps().Clear(); }
