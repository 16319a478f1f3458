// The 5.0-behaviour layer on its own state: 5.0 source forms, the _ALERT reporting of DoString,
// references, the collector threshold and float rounding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "script/InstructionGuard.h"
#include "script/Lua50Compat.h"
#include "script/Lua50Source.h"
#include "script/LuaCallRecord.h"
#include "support/TempFileSystem.h"

namespace {

std::vector<std::string> sAlerts;

int RecordAlert(lua_State* L)
{
    sAlerts.push_back(lua_tostring(L, 1) ? lua_tostring(L, 1) : "");
    return 0;
}

class Lua50CompatTest : public testing::Test {
protected:
    Lua50CompatTest()
    {
        sAlerts.clear();
        L = Lua50::NewState(&Allocate);
        Lua50::OpenLibraries(L, Lua50::Options());
        lua_register(L, "_ALERT", RecordAlert);
    }
    ~Lua50CompatTest() override { Lua50::CloseState(L); }

    static void* Allocate(void*, void* block, size_t, size_t size)
    {
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        return std::realloc(block, size);
    }

    // Runs the text and answers the global r as text ("" when it is not a string or number).
    std::string Run(const std::string& text)
    {
        lua_pushnil(L);
        lua_setglobal(L, "r");
        EXPECT_EQ(Lua50::DoString(L, text.c_str()), Lua50::kOk) << text << (sAlerts.empty() ? "" : sAlerts.back());
        lua_settop(L, 0);
        lua_getglobal(L, "r");
        std::string r = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return r;
    }

    lua_State* L = nullptr;
};

TEST_F(Lua50CompatTest, SourceFormsOf50RunAsTheyDid)
{
    struct Case {
        const char* text;
        const char* r;
    };
    const Case cases[] = {
        // Loops in strings and comments are text, not code.
        {"r = 'for k in t do' .. \"for k in t do\" -- for k in t do", "for k in t dofor k in t do"},
        {"r = [==[for k in t do]==] --[[ for k in t do ]]", "for k in t do"},
        {"r = 'it\\'s' .. \"\\\"in\\\" do\"", "it's\"in\" do"},
        {"r = 'a\\\nb'", "a\nb"},
        // Nested loops and blocks inside a loop's list.
        {"r = 0 for k, v in {1, 2} do for a, b in {3} do r = r + v * b end end", "9"},
        {"r = 0 for k, v in (function() if true then return {5} end end)() do while r < v do r = r + 1 end end", "5"},
        {"r = 0 for _, v in (function() local t = {} repeat t[1] = 7 until true return t end)() do r = v end", "7"},
        // Iterator functions pass through unchanged.
        {"r = '' for w in string.gfind('a b', '%a') do r = r .. w end", "ab"},
        {"r = 0 for i, v in ipairs({3, 4}) do r = r + i * v end", "11"},
        // Long brackets: a nested 5.0 string keeps its text, also when it holds 5.1 brackets.
        {"r = [[x[[y]]z]]", "x[[y]]z"},
        {"r = [[a]=]b[[c]]d]]", "a]=]b[[c]]d"},
        {"r = [[\nfirst line dropped]]", "first line dropped"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.text), c.r) << c.text;
    EXPECT_TRUE(sAlerts.empty());
}

TEST_F(Lua50CompatTest, RewritingKeepsLineNumbers)
{
    EXPECT_EQ(Lua50::DoString(L, "for k in {1} do\nlocal s = [[a[[b]]\nc]]\nend\nerror('here')"), Lua50::kErrRun);
    ASSERT_EQ(sAlerts.size(), 1u);
    EXPECT_NE(sAlerts[0].find(":5: here"), std::string::npos) << sAlerts[0];
}

TEST_F(Lua50CompatTest, AdaptSourceLeavesOtherTextAlone)
{
    std::string out = "untouched";
    for (const char* text : {"x = 1", "\033Lua binary", "s = 'for k in t do'", "for i = 1, 3 do end", ""})
        EXPECT_FALSE(Lua50::AdaptSource(text, std::string(text).size(), out)) << text;
    EXPECT_EQ(out, "untouched");
    // Unfinished strings, brackets and loops stay for the parser to report.
    for (const char* text : {"s = 'abc", "s = [[abc", "--[[ abc", "for k in t", "s = [==[ a ]=]"}) {
        Lua50::AdaptSource(text, std::string(text).size(), out);
        EXPECT_EQ(Lua50::DoString(L, text), Lua50::kErrSyntax) << text;
    }
}

TEST_F(Lua50CompatTest, DoStringReportsFailuresToAlertAndLeavesResults)
{
    EXPECT_EQ(Lua50::DoString(L, "return 1, 2"), Lua50::kOk);
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
    EXPECT_EQ(Lua50::DoString(L, "x ="), Lua50::kErrSyntax);
    EXPECT_EQ(Lua50::DoString(L, "nothing()"), Lua50::kErrRun);
    EXPECT_EQ(Lua50::DoFile(L, "a.lua", nullptr), Lua50::kErrFile);
    EXPECT_EQ(sAlerts.size(), 3u);
    EXPECT_EQ(sAlerts.back(), "cannot read a.lua");
    EXPECT_EQ(lua_gettop(L), 0);
    // An _ALERT that fails is not allowed to escape.
    Run("function _ALERT() local x = nil + 1 end");
    EXPECT_EQ(Lua50::DoString(L, "nothing()"), Lua50::kErrRun);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Lua50CompatTest, ReferencesLiveInTheGlobalsTable)
{
    lua_pushnil(L);
    EXPECT_EQ(Lua50::Ref(L), LUA_REFNIL);
    lua_pushstring(L, "value");
    const int ref = Lua50::Ref(L);
    ASSERT_GT(ref, 0);
    lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
    EXPECT_STREQ(lua_tostring(L, -1), "value");
    lua_pop(L, 1);
    Lua50::Unref(L, ref);
    Lua50::PushRef(L, -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(Lua50CompatTest, ThresholdCollectsWhenTheHeapIsAboveIt)
{
    Run("junk = {} for i = 1, 20000 do junk[i] = {} end");
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    Lua50::SetGCThreshold(L, before + 1000);
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0), before);
    EXPECT_EQ(Lua50::GetGCThreshold(L), before + 1000);
    Run("junk = nil");
    Lua50::SetGCThreshold(L, before / 2);
    const int after = lua_gc(L, LUA_GCCOUNT, 0);
    EXPECT_LT(after, before / 2);
    EXPECT_EQ(Lua50::GetGCThreshold(L), 2 * after);
}

TEST_F(Lua50CompatTest, NumbersBecomeFloatsWhereTheEngineStoresThem)
{
    Run("r = 16777217");
    lua_getglobal(L, "r");
    EXPECT_EQ(Lua50::ToFloat(L, -1), 16777216.0f);
    lua_pop(L, 1);
}

TEST_F(Lua50CompatTest, GuardIsInstalledAndInheritedByCoroutines)
{
    EXPECT_TRUE(InstructionGuard::IsInstalled(L));
    lua_State* co = lua_newthread(L);
    EXPECT_TRUE(InstructionGuard::IsInstalled(co));
    lua_pop(L, 1);
    const std::string message = Run("local co = coroutine.create(function() while true do end end) "
                                    "local ok, message = coroutine.resume(co) r = message");
    EXPECT_NE(message.find("\"]:1: LUA infinite loop detected!"), std::string::npos) << message;
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_FALSE(InstructionGuard::IsInstalled(L));
    InstructionGuard::ClearHooks(L);
    EXPECT_TRUE(InstructionGuard::IsInstalled(L));
}

TEST_F(Lua50CompatTest, GuardReadsTheLibrarysCallRecords)
{
    // The packaged library's records matched their check when the state was made, so the guard
    // reads them instead of asking lua_getinfo at every call and return.
    EXPECT_TRUE(LuaCallRecord::IsReadable());
    lua_pushcfunction(L, [](lua_State* state) {
        lua_pushboolean(state, LuaCallRecord::IsNative(state));
        return 1;
    });
    lua_setglobal(L, "isNative");
    EXPECT_EQ(Run("r = tostring(isNative())"), "true");
}

TEST_F(Lua50CompatTest, ScriptHooksRunBesideTheGuard)
{
    // A call hook with a count of 1000: both kinds of event reach the script, and the guard still
    // stops the loop, counting in steps of 1000.
    EXPECT_EQ(Run("calls, counts = 0, 0\n"
                  "local function hook(e) if e == 'call' then calls = calls + 1 else counts = counts + 1 end end\n"
                  "debug.sethook(hook, 'c', 1000)\n"
                  "local function f() end for i = 1, 10 do f() end\n"
                  "local ok, message = pcall(function() while true do end end)\n"
                  "local h, mask, count = debug.gethook()\n"
                  "debug.sethook()\n"
                  "local stopped = string.find(message, 'LUA infinite loop detected!') ~= nil\n"
                  "r = tostring(calls >= 10) .. tostring(counts >= 90) .. mask .. count .. tostring(stopped)"),
              "truetruec1000true");
    EXPECT_EQ(Run("local h, mask, count = debug.gethook() r = tostring(h) .. mask .. count"), "nil0");
}

} // namespace

TEST_F(Lua50CompatTest, IoAndOsTakeEnginePathsInAnyLetterCase)
{
    test::TempFolder folder("qv_lua_io");
    std::system(("mkdir -p '" + folder.mPath + "/Sub Folder'").c_str());
    folder.Put("Sub Folder/File.TXT", "abc\ndef\n");
    // The folder as the engine names it: backslashes, lower case below the temporary folder.
    const std::string dir = std::string(folder.EnginePath("sub folder").c_str()) + "\\";
    Run("dir = [[" + dir + "]]");

    EXPECT_EQ(Run("local f = io.open(dir .. 'FILE.txt', 'rb') r = f:read('*a') f:close()"), "abc\ndef\n");
    EXPECT_EQ(Run("r = '' for line in io.lines(dir .. 'file.txt') do r = r .. line end"), "abcdef");
    // New files land in the existing folder; rename and remove find them in any case.
    EXPECT_EQ(Run("local f = io.open(dir .. 'New.txt', 'w') f:write('x') f:close() r = 'ok'"), "ok");
    EXPECT_EQ(folder.Get("Sub Folder/New.txt"), "x");
    EXPECT_EQ(Run("r = tostring(os.rename(dir .. 'NEW.TXT', dir .. 'renamed.txt'))"), "true");
    EXPECT_EQ(folder.Get("Sub Folder/renamed.txt"), "x");
    EXPECT_EQ(Run("r = tostring(os.remove(dir .. 'RENAMED.txt'))"), "true");
    EXPECT_EQ(folder.Get("Sub Folder/renamed.txt"), "");
    // A missing file still fails as it did.
    EXPECT_EQ(Run("r = tostring(io.open(dir .. 'missing.txt'))"), "nil");
}
