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
uint32_t gResetCode = 0x10;
constexpr uint32_t kSubProjectMask = 0xF;
} // namespace

void GameEngine::SetExecutablePath(const char* path) { ExecutablePath() = path ? path : ""; }
const char* GameEngine::GetExecutablePath() { return ExecutablePath().c_str(); }
void GameEngine::SetSpaceHeldAtStart(bool held) { gSpaceHeld = held; }
bool GameEngine::WasSpaceHeldAtStart() { return gSpaceHeld; }
uint32_t GameEngine::GetResetCode() { return gResetCode; }

void GameEngine::SetResetCode(int32_t bits, bool replace)
{
    if (replace)
        gResetCode = uint32_t(bits) | (gResetCode & ~0x70u);
    else
        gResetCode |= uint32_t(bits);
}

bool GameEngine::SetResetSubProject(int32_t position)
{
    if (position < 0 || position > (int32_t)kSubProjectMask) {
        ConsoleOut(1) << "SetSubProject: position " << position
                      << " does not fit the reset code (at most 15); the sub-project is unchanged\n";
        return false;
    }
    gResetCode = (gResetCode & ~kSubProjectMask) | (uint32_t)position;
    return true;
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
