#include "app/GameLogic.h"

#include "rules/GameLogicHook.h"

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
