#pragma once
// Save-game tests: an engine started in a temporary project, a console that captures what the
// save code logs, and helpers for the user folder, runtime sets and hand-made save files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/SaveGame.h"
#include "core/string/String.h"
#include "propset/PropertySet.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"

namespace test {

// The engine object comes before the test's console (it publishes a console of its own).
struct SaveGameEngine : EngineRun {};

class SaveGameTest : protected SaveGameEngine, public ConsoleTest {
protected:
    SaveGameTest();
    ~SaveGameTest() override;

    // Host path of a file in the user folder.
    std::string UserFile(const std::string& name) const;
    std::vector<uint8_t> ReadUserFile(const std::string& name) const;
    void WriteUserFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    bool UserFileExists(const std::string& name) const;
    // Names of the files in the user folder.
    std::vector<std::string> UserFiles() const;

    // A runtime set of that name, held by the test for its whole length.
    PropertySet* Runtime(const char* name);
    // A set read from no file, put into the cache under the name (never unloaded).
    PropertySet* Plain(const char* name);
    // An enciphered script below the game data.
    void WriteScript(const std::string& name, const std::string& text) const;

    // The next frame's load, at once.
    static bool Load(const String& name);
    // Whether a line logged since the fixture was made holds the text.
    bool Logged(const std::string& text) const;

    // A save file written by the engine's own stream writer from a record and sets of the test's
    // choosing (one set per name of the record, in the names' order).
    void WriteSaveFile(const std::string& name, SaveGame& record, const std::vector<PropertySet*>& sets) const;

    std::vector<Handle<PropertySet>> mHeld;
};

// An int key of a set, or -1 when the set sees none.
int IntKey(PropertySet* set, const char* key);
bool HasLocalKey(PropertySet* set, const char* key);

} // namespace test
