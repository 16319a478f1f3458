// Stand-ins for pieces of start-up and the run loop that the preference code calls: the
// executable path, the Space-held flag, the reset code, the fatal start-up error and the run
// step. The start-up and run-loop code replaces this file.
#include <cstdlib>

#include "app/GameEngine.h"
#include "core/console/ConsoleBase.h"

namespace {
String& ExecutablePath()
{
    static String* sPath = new String;
    return *sPath;
}
bool gSpaceHeld = false;
} // namespace

uint32_t GameEngine::sResetCode = 0x10;

void GameEngine::SetExecutablePath(const char* path) { ExecutablePath() = path ? path : ""; }
const char* GameEngine::GetExecutablePath() { return ExecutablePath().c_str(); }
void GameEngine::SetSpaceHeld(bool held) { gSpaceHeld = held; }
bool GameEngine::IsSpaceHeld() { return gSpaceHeld; }
uint32_t GameEngine::GetResetCode() { return sResetCode; }

void GameEngine::SetResetCode(int bits, bool replace)
{
    if (replace)
        sResetCode = uint32_t(bits) | (sResetCode & ~0x70u);
    else
        sResetCode |= uint32_t(bits);
}

void GameEngine::ShowFatalError(int kind)
{
    if (kind == 2)
        ConsoleOut(0) << "Could not load game data!\nMake sure you are running the application from the\n"
                         "directory it was installed to.\n";
    ConsoleOut(0) << "Unfortunately, this error cannot be recovered.\n";
    std::exit(1);
}

int GameEngine::Launch(const char*) { return 1; }
