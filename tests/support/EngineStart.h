#pragma once
// Start-up tests on a temporary project tree: a root folder holding the project folder "Game"
// (with its pack folder) and a documents folder, the registry stand-in emptied, and the engine
// object built by the start-up steps that set up the folders and the preferences. The test's
// console captures every line.
#include <cstdint>
#include <string>
#include <vector>

#include "core/string/String.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

class PropertySet;

namespace test {

class EngineStartTest : public ConsoleTest {
protected:
    EngineStartTest();
    ~EngineStartTest() override;

    // Host paths below the root, e.g. "Game/Pack/default/a.prop".
    std::string HostPath(const std::string& relative) const { return mRoot.mPath + "/" + relative; }
    void MakeFolder(const std::string& relative) const;
    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    bool FileExists(const std::string& relative) const;
    // A property set as a file, written by the engine's own writer.
    void WritePropertySet(const std::string& relative, PropertySet& set) const;
    // Reads a property set file into the set; false when it cannot be read.
    bool ReadPropertySet(const std::string& relative, PropertySet& set) const;

    // Whether a line since the test began holds the text; with a level, whether one of the
    // lines the console still keeps does at that level.
    bool Logged(const std::string& text, int level = -1) const;
    // How often the text was logged since the test began.
    int CountLogged(const std::string& text) const;

    // The project path in engine form, ending in a backslash.
    String ProjectPath() const;
    // The user folder's host path relative to the root.
    static std::string UserFolder() { return "Documents/Quorvane Games/Game"; }

    // The start-up steps: the engine object with its file-system root, the preferences, the
    // tool and user folders, the file-system set-up and, when asked, LoadPrefs.
    void Start(bool loadPrefs = true);
    // The shutdown steps that concern them; the engine object is gone afterwards.
    void Stop();

    TempFolder mRoot{"qv_start"};
    std::string mOldFolder;
};

} // namespace test
