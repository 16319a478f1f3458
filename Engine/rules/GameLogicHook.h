#pragma once
// The game-logic properties that rules and rule sets default to. The application owns that
// handle (app/GameLogic.h) and installs its getter here; rules reach it only through this hook and
// see an empty handle while none is installed.
#include "propset/PropertySet.h"

using GameLogicPropsGetter = Handle<PropertySet>& (*)();
void InstallGameLogicHook(GameLogicPropsGetter getter);

// The application's game-logic handle, or an empty handle.
Handle<PropertySet> GetGameLogicHandle();
