// The process-wide names and settings beside the engine object: the names scripts set, the pad
// size of the user archive, the chore-filter flag and the timed-text settings.
#include <cstring>

#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "propset/PropertySet.h"
#include "platform/os/OsSystemInfo.h"
#include "resources/files/QVArchive.h"

namespace {

// Static storage starts zeroed, so the three names without an initialiser read as empty text until
// set. The getters hand out these buffers themselves, so a later set changes the text behind a
// pointer fetched earlier.
char gGameName[GameEngine::kGameNameSize];
char gFriendlyName[GameEngine::kFriendlyNameSize];
char gSaveDataGameName[GameEngine::kSaveDataGameNameSize];
char gSaveDataComment[GameEngine::kSaveDataCommentSize] = "Saved game";

// Copies at most size - 1 characters and always ends the buffer; a longer text is cut.
template <size_t N>
void CopyName(char (&buffer)[N], const char* text)
{
    // Null counts as empty text, so passing it clears the name.
    if (!text)
        text = "";
    // The scan stops at N - 1, which keeps one place for the terminator: with N = 8, a
    // 10-character text keeps its first 7.
    const size_t length = strnlen(text, N - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// The lookup includes parent sets, so a value from the user's file or a "prefs_" set counts; the
// fallback serves when there is no preference set or no key.
float ReadFloatPref(const String& key, float fallback)
{
    PropertySet* prefs = PropertySet::FromHandle(GameEngine::GetPrefs());
    float value = fallback;
    if (prefs && prefs->GetKeyValue(Symbol(key), value, true))
        return value;
    return fallback;
}

} // namespace

void GameEngine::SetGameName(const char* name) { CopyName(gGameName, name); }
const char* GameEngine::GetGameName() { return gGameName; }
void GameEngine::SetFriendlyName(const char* name) { CopyName(gFriendlyName, name); }
// An empty friendly name gives way to the game name.
const char* GameEngine::GetFriendlyName() { return gFriendlyName[0] ? gFriendlyName : gGameName; }
void GameEngine::SetSaveDataGameName(const char* name) { CopyName(gSaveDataGameName, name); }
const char* GameEngine::GetSaveDataGameName() { return gSaveDataGameName; }
void GameEngine::SetSaveDataComment(const char* comment) { CopyName(gSaveDataComment, comment); }
const char* GameEngine::GetSaveDataComment() { return gSaveDataComment; }

// Ending each text at its first character is enough to empty it. The save-data name and comment
// keep their values.
void GameEngine::ClearGameNames()
{
    gGameName[0] = '\0';
    gFriendlyName[0] = '\0';
}

const char* GameEngine::GetProjectName() { return ""; }

int GameEngine::GetUserArchivePadSize() { return QVArchive::sUserArchivePadSize; }
void GameEngine::SetUserArchivePadSize(int size) { QVArchive::sUserArchivePadSize = size; }

bool GameEngine::GetChoreFilterIncludesNonskeleton()
{
    GameEngine* engine = Get();
    // Without an engine object the answer is true, and the setter below drops its value.
    return engine ? engine->mbChoreFilterIncludesNonskeleton : true;
}

void GameEngine::SetChoreFilterIncludesNonskeleton(bool on)
{
    if (GameEngine* engine = Get())
        engine->mbChoreFilterIncludesNonskeleton = on;
}

// Read afresh on each call, so a changed preference counts from the next call.
float GameEngine::GetTimedTextMinSeconds() { return ReadFloatPref(kPrefTimedTextMinSeconds, kDefaultTimedTextMinSeconds); }

float GameEngine::GetTimedTextSecondsPerLetter()
{
    return ReadFloatPref(kPrefTimedTextSecondsPerLetter, kDefaultTimedTextSecondsPerLetter);
}

int GetProcessorCount() { return os::GetProcessorCount(); }
