#pragma once
// The game-logic properties: the handle that rules and rule sets default to. The application
// owns it and gives it to the rules through their hook (rules/GameLogicHook.h).
#include "propset/PropertySet.h"

// The game-logic handle: empty until the game logic starts.
Handle<PropertySet>& GetGameLogicProps();
