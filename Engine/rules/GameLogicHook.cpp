/*
 * Returns the getter's handle by value, so callers cannot reassign the application's own.
 */
#include "rules/GameLogicHook.h"

namespace {
GameLogicPropsGetter sGetter = nullptr;
} // namespace

void InstallGameLogicHook(GameLogicPropsGetter getter) { sGetter = getter; }

Handle<PropertySet> GetGameLogicHandle() { return sGetter ? sGetter() : Handle<PropertySet>(); }
