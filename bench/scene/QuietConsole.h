#pragma once
// The console every scene row runs with: one for the whole process, installed by each row's
// set-up. It keeps every line in its ring, as a game's console does, and echoes none to standard
// output, so a row costs the same whichever rows ran before it.
#include "core/console/ConsoleBase.h"

inline void UseQuietConsole()
{
    static ConsoleBase* console = [] {
        auto* c = new ConsoleBase;  // never destroyed: agents may log during static destruction
        c->mbEchoToStdout = false;
        return c;
    }();
    SetConsole(console);
}
