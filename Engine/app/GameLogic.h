#pragma once
// The game-logic property set: the set that rules test and change unless told otherwise. Its
// handle (GetGameLogicProps) normally refers to the runtime set "runtime_game_logic.prop"; a
// script may point it at an agent's property set instead. The application owns the handle and
// gives it to the rules through their hook (rules/GameLogicHook.h).
#include "core/container/Ptr.h"
#include "core/string/String.h"
#include "propset/PropertySet.h"

class Agent;

// The game-logic handle: empty until the game logic starts.
Handle<PropertySet>& GetGameLogicProps();

// Start-up: the game-logic handle gets the runtime set "runtime_game_logic.prop", whose parent is
// the set named by the preference "Default Game Logic Properties" (created empty when missing).
void GameLogicInit();
// Shutdown: empties the game-logic handle.
void GameLogicShutdown();

// The preference "Default Game Logic Properties" (looked up through the preferences' parents),
// created empty in the preferences when missing.
String GetDefaultGameLogicPropsName();

// Makes the set the game-logic set's only parent: nothing changes when it already is that set or
// one of its parents; otherwise every parent, key and key callback of the game-logic set goes,
// and the set (when it can be had) is added as parent without key notifications.
void GameLogicSetParent(const Handle<PropertySet>& parent);
// Removes every parent, key and key callback of the game-logic set; nothing without one.
void GameLogicClearProps();
// From now on the game-logic handle refers to the agent's property set; the runtime set stays in
// the cache as it is.
void GameLogicUseAgentProps(const Ptr<Agent>& agent);
