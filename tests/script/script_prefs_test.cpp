// Start-up scripts named by the engine preferences: the system file run by every start, and the
// project script that start-up loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "support/EngineProject.h"
#include "propset/PropertySet.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

// The engine object, made before the test's console capture (it publishes a console of its own).
struct EngineHolder : test::EngineRun {};

class ScriptPrefsTest : private EngineHolder, public test::ScriptTest {
protected:
    ~ScriptPrefsTest() override { ScriptManager::Shutdown(); }

    // The keys go into the engine's own preferences, which the script manager reads.
    void SetPref(const char* key, const char* value)
    {
        PropertySet* prefs = PropertySet::FromHandle(GameEngine::GetPrefs());
        ASSERT_NE(prefs, nullptr);
        prefs->SetKeyValue<String>(Symbol(key), String(value));
    }
};

TEST_F(ScriptPrefsTest, SystemFileRunsAtEveryStartWhenItsEncipheredFileExists)
{
    WriteScript("system.lua", "systemRan = (systemRan or 0) + 1\ncollecting = _qvbCollectGlobals\n");
    SetPref("LUA System File", "system.lua");
    ScriptManager::Initialize();
    EXPECT_EQ(Command("systemRan, collecting"), (Strings{"1", "true"}));

    SetPref("LUA System File", "absent.lua");
    ScriptManager::Initialize();
    EXPECT_EQ(Command("systemRan"), (Strings{"nil"}));
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptPrefsTest, SystemFileErrorsAreReportedAndStartUpGoesOn)
{
    WriteScript("system.lua", "before = true\nlocal x = nil + 1\n");
    SetPref("LUA System File", "system.lua");
    ScriptManager::Initialize();
    ASSERT_EQ(Lines("ScriptError").size(), 1u);
    EXPECT_NE(Lines("ScriptError")[0].find("system.lua:2:"), std::string::npos) << Lines("ScriptError")[0];
    EXPECT_EQ(Command("before, 1 + 1"), (Strings{"true", "2"}));
}

TEST_F(ScriptPrefsTest, ProjectScriptIsLoadedAtStartUp)
{
    ScriptManager::Shutdown();
    ScriptManager::LoadProjectScript();
    EXPECT_EQ(ScriptManager::GetState(), nullptr); // no key: the first update starts the state

    SetPref("Project Script", "");
    ScriptManager::LoadProjectScript();
    EXPECT_NE(ScriptManager::GetState(), nullptr);

    WriteScript("project.lua", "project = 'loaded'\n");
    SetPref("Project Script", "project.lua");
    ScriptManager::LoadProjectScript();
    EXPECT_EQ(Command("project"), (Strings{"loaded"}));
    EXPECT_EQ(ScriptManager::GetLastLoadedScriptName(), "project.lua");
}

} // namespace
