#pragma once
// Script tests: scripts written enciphered into a temporary file system, a captured console read
// by channel, and a fresh script state that is shut down when the test ends.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "propset/PropertySet.h"
#include "script/ScriptFunctionList.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

class ObjCacheMgr;

namespace test {

// The script as the game ships it: whole 8-byte blocks enciphered with the data cipher, a
// shorter tail as it is.
std::vector<uint8_t> EncipherScript(const std::string& text);

// The names registered in the area's list, in registration order.
std::vector<std::string> RegisteredNames(ScriptArea area);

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

// Script tests that hand engine objects to scripts: an object cache, the intrinsic operations,
// property sets owned by the test, and a frame clock the test sets. The state is shut down
// before the sets and the cache go.
class ScriptObjectTest : public ScriptTest {
protected:
    ScriptObjectTest();
    ~ScriptObjectTest() override;

    // A set owned by the test, reached through an entry of that name outside the cache.
    Handle<PropertySet> MakeSet(const char* name);
    // Sets the global `name` to the value on top of the main state (popped).
    static void SetGlobal(const char* name);
    // One frame of ScriptManager::Update with the given time step.
    static void Frame(float seconds);

    ObjCacheMgr* mpCache = nullptr;
    std::vector<std::unique_ptr<PropertySet>> mSets;
    static float sFrameTime;
};

} // namespace test
