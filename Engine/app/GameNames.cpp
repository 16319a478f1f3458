// The game's names set by scripts and cleared by every start-up, and the directories the engine
// owns.
#include <algorithm>
#include <cstring>

#include "app/GameEngine.h"

namespace {
char sGameName[512];
char sFriendlyName[512];

// Copies with a bound: a longer text is cut.
void CopyName(char* buffer, size_t size, const char* text)
{
    if (!text)
        text = "";
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}
} // namespace

void GameEngine::SetGameName(const char* name) { CopyName(sGameName, sizeof(sGameName), name); }
void GameEngine::SetFriendlyName(const char* name) { CopyName(sFriendlyName, sizeof(sFriendlyName), name); }
const char* GameEngine::GetFriendlyName() { return sFriendlyName[0] ? sFriendlyName : sGameName; }

void GameEngine::AddOwnedDirectory(FileSys_Directory* directory)
{
    if (GameEngine* engine = Get())
        engine->mOwnedDirectories.push_back(directory);
}
