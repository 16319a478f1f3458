#pragma once
// Runtime property sets: sets made in memory under a name in the object cache and kept for the
// whole run (flag 0x10 marks them), and the handle of the game-logic properties that rules
// default to.
#include "core/string/String.h"
#include "meta/propset/PropertySet.h"

// The set of that name in the object cache; when there is none, or its entry holds nothing, an
// empty set marked as runtime properties is made under the name. The entry is non-purgeable.
Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name);

// The game-logic handle: empty until the game logic starts.
Handle<PropertySet>& GetGameLogicProps();

// Start-up: the game-logic handle gets the runtime set "runtime_game_logic.prop", whose parent is
// the set named by the preference "Default Game Logic Properties" (created empty when missing).
void GameLogicInit();
// Shutdown: empties the game-logic handle.
void GameLogicShutdown();
