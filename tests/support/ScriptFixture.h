#pragma once
// Script tests: scripts written enciphered into a temporary file system, a captured console read
// by channel, and a fresh script state that is shut down when the test ends.
#include <cstdint>
#include <string>
#include <vector>

#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace test {

// The script as the game ships it: whole 8-byte blocks enciphered with the data cipher, a
// shorter tail as it is.
std::vector<uint8_t> EncipherScript(const std::string& text);

class ScriptTest : public ConsoleTest {
protected:
    ScriptTest();
    ~ScriptTest() override;

    // Writes `name` with its extension replaced by "lenc", enciphered.
    void WriteScript(const std::string& name, const std::string& text) const;
    // The texts of the finished lines logged on a channel (null: the default channel).
    std::vector<std::string> Lines(const char* channel) const;
    // ScriptManager::ExecuteCommand, results as std::string.
    static std::vector<std::string> Command(const std::string& text);

    TempFileSystem mFs;
};

} // namespace test
