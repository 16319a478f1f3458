// Scripts that try to bring the engine down, through the script manager's own state: commands
// that start commands, coroutines inside coroutines and patterns that make the matcher recurse
// end with a script error at a fixed depth; the 5.0 table functions refuse sizes and positions
// that the table does not really have or that leave the int range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ScriptManager.h"
#include "script/ScriptSandbox.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

class ScriptSandboxTest : public test::ScriptTest {
protected:
    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static std::string Joined(const Strings& values)
    {
        std::string out;
        for (const std::string& value : values)
            out += value + "|";
        return out;
    }
};

TEST_F(ScriptSandboxTest, NestedCommandsAndCoroutinesEndAtAFixedDepth)
{
    struct Case {
        const char* name;
        const char* setUp;  // defines dive(), which nests once more and records the depth
        int depth;          // where it stops; 0: somewhere below 200, as the stack allows
    };
    const Case cases[] = {
        {"DoString", "function dive() depth = depth + 1 return DoString('dive()') end", 200},
        {"coroutine.wrap",
         "function dive() depth = depth + 1 return coroutine.wrap(function() return dive() end)() end", 200},
        {"coroutine.resume",
         "function dive()\n"
         "    depth = depth + 1\n"
         "    local ok, message = coroutine.resume(coroutine.create(function() return dive() end))\n"
         "    if not ok then failure = failure or message end\n"
         "    return message\n"
         "end",
         200},
        // Every coroutine also nests C calls of its own (protected calls) before the next one.
        {"pcall chains in coroutines",
         "function chain(k) if k > 0 then return pcall(chain, k - 1) end return dive() end\n"
         "function dive()\n"
         "    depth = depth + 1\n"
         "    local ok, message = coroutine.resume(coroutine.create(function() return chain(180) end))\n"
         "    if not ok then failure = failure or message end\n"
         "    return message\n"
         "end",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command("depth = 0 failure = nil");
        Command(c.setUp);
        const std::string results = Joined(Command("pcall(dive)"));
        const std::string failure = Command("failure")[0];
        EXPECT_TRUE(Contains(results + failure, "C stack overflow")) << results << failure;
        const int depth = std::stoi(Command("depth")[0]);
        if (c.depth)
            EXPECT_EQ(depth, c.depth);
        else
            EXPECT_TRUE(depth > 1 && depth < 200) << depth;
        EXPECT_FALSE(Lines("ScriptError").empty());
        // The state goes on.
        EXPECT_EQ(Command("1 + 1"), (Strings{"2"}));
    }
}

TEST_F(ScriptSandboxTest, PatternsThatRecurseTooDeepAreScriptErrors)
{
    Command("subject = string.rep('a', 50) deep = string.rep('a?', 100000) fine = string.rep('a?', 200)");
    const char* const refused[] = {
        "string.find(subject, deep)",  "string.match(subject, deep)",         "subject:find(deep)",
        "string.gsub(subject, deep, 'b')", "string.gmatch(subject, deep)()",  "string.gfind(subject, deep)()",
        "string.find(subject, string.rep('(', 150) .. string.rep(')', 150))",
    };
    for (const char* call : refused) {
        const Strings results = Command(std::string("return pcall(function() return ") + call + " end)");
        ASSERT_EQ(results.size(), 2u) << call;
        EXPECT_EQ(results[0], "false") << call;
        EXPECT_TRUE(Contains(results[1], "pattern too complex")) << call << ": " << results[1];
    }
    // A plain search reads no pattern; patterns within the depth match as before.
    EXPECT_EQ(Command("return string.find(deep, 'a?a?', 1, true)"), (Strings{"1", "4"}));
    EXPECT_EQ(Command("return string.find(subject, fine)"), (Strings{"1", "50"}));
    EXPECT_EQ(Command("return string.gsub('hello world', '(%w+)', '<%1>')"), (Strings{"<hello> <world>", "2"}));
}

TEST_F(ScriptSandboxTest, PatternDepthCountsWhatTheMatcherRecursesOn)
{
    struct Case {
        std::string pattern;
        int depth;
    };
    const Case cases[] = {
        {"abc", 0},        {"a?", 1},           {"a*b+c-", 3},      {"(a)", 2},      {"()", 2},
        {"%a*", 1},        {"[a-z]*", 1},       {"[]]*", 1},        {"[^%]]+", 1},   {"%b()*", 0},
        {"%f[%w]a?", 1},   {"%1?", 0},          {"a$", 0},          {"$?", 1},       {"%", 0},
        {"[abc", 0},       {std::string("a?\0a?", 5), 1},           {"%%?", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptSandbox::PatternDepth(c.pattern.data(), c.pattern.size()), c.depth) << c.pattern;
}

TEST_F(ScriptSandboxTest, TableFunctionsRefuseSizesTheTableDoesNotHave)
{
    struct Case {
        const char* call;
        const char* message;  // of the script error
    };
    const Case cases[] = {
        {"table.insert({n = 2^31 - 1}, 'x')", "table size out of range"},
        {"table.insert({n = 1e300}, 'x')", "table size out of range"},
        {"table.insert({n = 0/0}, 'x')", "table size out of range"},
        {"table.getn({n = 1e300})", "table size out of range"},
        {"table.getn({n = -2^31 - 1})", "table size out of range"},
        {"table.setn({}, 2^31)", "int range"},
        {"table.setn({}, 0/0)", "int range"},
        {"local t = {} table.setn(t, 2^31 - 2) table.insert(t, 1, 'x')", "table size out of range"},
        {"table.insert({1, 2, 3}, 2^31, 'x')", "int range"},
        {"table.insert({1, 2, 3}, -2^31, 'x')", "table size out of range"},
        {"table.remove({n = 2^31 - 1}, 1)", "table size out of range"},
        {"table.remove({1, 2, 3}, -2^31)", "table size out of range"},
        {"table.remove({1, 2, 3}, 1e300)", "int range"},
        {"table.foreachi({n = 2^31 - 1}, print)", "table size out of range"},
        {"table.foreachi({1, 2, n = 2^20 + 4}, print)", "table size out of range"},
        {"table.remove({n = 2^20 + 2}, 1)", "table size out of range"},
        {"unpack({n = 1e300})", "table size out of range"},
        {"table.concat({'a'}, '', 1, 0/0)", "int range"},
    };
    for (const Case& c : cases) {
        const Strings results = Command(std::string("return pcall(function() ") + c.call + " end)");
        ASSERT_EQ(results.size(), 2u) << c.call;
        EXPECT_EQ(results[0], "false") << c.call;
        EXPECT_TRUE(Contains(results[1], c.message)) << c.call << ": " << results[1];
    }
    // Other numbers the layer reads as ints: refused beyond the range, the whole range allowed.
    const Strings random = Command("return pcall(math.random, 1e300)");
    ASSERT_EQ(random.size(), 2u);
    EXPECT_TRUE(Contains(random[1], "int range")) << random[1];
    EXPECT_EQ(Command("local r = math.random(-2^31, 2^31 - 1) return r >= -2^31 and r <= 2^31 - 1 and math.floor(r) == r"),
              (Strings{"true"}));
    // Sizes the table holds, holes included, work as in 5.0.
    EXPECT_EQ(Command("local t = {'a', n = 3} table.insert(t, 1, 'x') return table.getn(t), t[1], t[2], t[4]"),
              (Strings{"4", "x", "a", "nil"}));
    EXPECT_EQ(Command("local t = {'a', 'b', 'c'} local v = table.remove(t, 1) return v, table.getn(t), t[1], t[2]"),
              (Strings{"a", "2", "b", "c"}));
    EXPECT_EQ(Command("local t = {n = -5} return table.getn(t)"), (Strings{"0"}));
    // A walk may reach 2^20 positions past the entries the table holds ("n" counts as one).
    const char* const countCalls = "local calls = 0 table.foreachi(t, function(i, v) calls = calls + 1 end) return calls";
    EXPECT_EQ(Command(std::string("local t = {1, 2, n = 100000} ") + countCalls), (Strings{"100000"}));
    EXPECT_EQ(Command(std::string("local t = {1, 2, n = 2^20 + 3} ") + countCalls), (Strings{"1048579"}));
    EXPECT_EQ(Command("local t = {n = 2^20 + 1} t[1] = 'a' local v = table.remove(t, 1) return v, table.getn(t)"),
              (Strings{"a", "1048576"}));
    EXPECT_EQ(Command("local t = {} for i = 1, 1000 do table.insert(t, i) end return table.getn(t), t[1000]"),
              (Strings{"1000", "1000"}));
}

TEST_F(ScriptSandboxTest, NoScriptCodeRunsWhereAnErrorWouldEndTheProcess)
{
    // A "__gc" handler of a script would run inside the engine's collections, outside any
    // protected call.
    Strings results = Command("return pcall(newproxy, true)");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], "false");
    EXPECT_TRUE(Contains(results[1], "QV_SCRIPT_DEBUG")) << results[1];
    EXPECT_EQ(Command("return type(newproxy()), type(newproxy(false))"), (Strings{"userdata", "userdata"}));
    // The engine's metatable of collected values is out of reach.
    lua_State* L = ScriptManager::GetState();
    lua_newuserdata(L, 8);
    luaL_getmetatable(L, "GarbageCollectedScriptObjectMetaTable");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_setmetatable(L, -2);
    lua_setglobal(L, "cell");
    EXPECT_EQ(Command("getmetatable(cell)"), (Strings{"false"}));
    EXPECT_EQ(Command("return pcall(setmetatable, cell, {})"), (Strings{"false", "bad argument #1 to '?' (table expected, got userdata)"}));
    // Precompiled chunks, crafted or not, do not load; source through load does.
    for (const char* call : {"loadstring(string.dump(function() return 5 end))",
                             "load(function() local d = dumped dumped = nil return d end)"}) {
        Command("dumped = string.dump(function() return 5 end)");
        results = Command(std::string("return ") + call);
        ASSERT_EQ(results.size(), 2u) << call;
        EXPECT_EQ(results[0], "nil") << call;
        EXPECT_TRUE(Contains(results[1], "precompiled chunks are not loaded")) << results[1];
    }
    EXPECT_EQ(Command("local parts = {'return ', '4', ' + 1'} local i = 0\n"
                      "return load(function() i = i + 1 return parts[i] end)()"),
              (Strings{"5"}));
    // Frames under a guard do not hand out the guarded library function; getinfo still counts
    // levels from its caller.
    EXPECT_EQ(Command("local found = false\n"
                      "string.gsub('a', 'a', function()\n"
                      "    for level = 1, 6 do\n"
                      "        local info = debug.getinfo(level, 'Sf')\n"
                      "        if info and info.what == 'C' and info.func then found = true end\n"
                      "    end\n"
                      "end)\n"
                      "local function me() return debug.getinfo(1, 'f').func end\n"
                      "return found, me() == me, debug.getinfo(1, 'l').currentline,\n"
                      "    debug.getinfo(coroutine.create(function() end), 1, 'l') == nil"),
              (Strings{"false", "true", "9", "true"}));
    // With the debug setting, newproxy is the library's.
    ScriptSandbox::SetDebugAllowed(true);
    EXPECT_EQ(Command("type(getmetatable(newproxy(true)))"), (Strings{"table"}));
    ScriptSandbox::SetDebugAllowed(false);
}

} // namespace
