/*
 * Drives ScriptManager from both sides, with C++ calls and with script text run in its Lua state,
 * and compares the returned texts, the log lines and the thread and object lists. Native test
 * functions put themselves in the registration lists through static nodes, so scripts can call
 * them once a state is set up, and two of them pass what they saw back through file-level strings.
 * The tests cover start and shutdown, loading, commands, callbacks, input handlers and the guard
 * against endless loops. Several settings are static in ScriptManager or ScriptSandbox, so tests
 * that change one put it back, and some take effect only at the next Initialize.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/Lua50Compat.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptSandbox.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

// Registered functions for the tests. Two lists define "qvTestWhich": the list walked later wins.
QV_SCRIPT_FUNCTION(Debugging, qvTestFirstDefined) { return 0; }
// The order of the qvTest functions in this file is itself tested: adding, moving or renaming one
// in the Debugging area changes the list expected in
// RegisteredNamesAndBootstrapExistBeforeAnyScript.
QV_SCRIPT_FUNCTION(Debugging, qvTestSecondDefined) { return 0; }

int WhichEarly(lua_State* L)
{
    lua_pushliteral(L, "early");
    return 1;
}
int WhichLate(lua_State* L)
{
    lua_pushliteral(L, "late");
    return 1;
}
// These nodes are built by hand because both need the same script name while calling different C
// functions. Their areas decide which one scripts get, not their order here.
ScriptFunctionNode sWhichEarly(ScriptArea::ActorAgentMaps, WhichEarly, "qvTestWhich");
ScriptFunctionNode sWhichLate(ScriptArea::PlatformServices, WhichLate, "qvTestWhich");

// Pushes 128 values without checking the stack.
QV_SCRIPT_FUNCTION(Debugging, qvTestPush128)
{
    // No lua_checkstack here: plain Lua promises a C function only LUA_MINSTACK (20) free slots,
    // so the room for all 128 must be there before this function is entered.
    for (int i = 0; i < ScriptFunctionList::kStackPromise; ++i)
        lua_pushinteger(L, i);
    // Returning the count hands all the pushed values to the script, where select('#', ...) can
    // count them.
    return ScriptFunctionList::kStackPromise;
}

std::string sPosition;
QV_SCRIPT_FUNCTION(Debugging, qvTestPosition)
{
    String position;
    // Asks about L, the thread that made the call, so the answer is the script line that called
    // this function.
    ScriptManager::GetScriptPosition(position, L);
    sPosition = position.c_str();
    return 0;
}

std::string sMainPosition;
QV_SCRIPT_FUNCTION(Debugging, qvTestMainPosition)
{
    String position;
    // Asks about the main state instead of L, which matters when the caller is a coroutine: the
    // two then have different call stacks.
    ScriptManager::GetScriptPosition(position, ScriptManager::GetState());
    sMainPosition = position.c_str();
    return 0;
}

// Runs its argument as a command from inside a script and answers the results joined by ",".
QV_SCRIPT_FUNCTION(Debugging, qvTestRunCommand)
{
    std::string joined;
    // The argument stays in slot 1 while the nested command runs, which keeps its text alive. Each
    // result after the first gets a comma in front, so '1+1, 3' gives "2,3".
    for (const String& result : ScriptManager::ExecuteCommand(lua_tostring(L, 1)))
        joined += std::string(joined.empty() ? "" : ",") + result.c_str();
    lua_pushstring(L, joined.c_str());
    return 1;
}

class ScriptManagerTest : public test::ScriptTest {};

TEST_F(ScriptManagerTest, InitializeAgainDropsTheFirstStatesGlobals)
{
    Command("keep = 5");
    EXPECT_EQ(Command("keep"), (Strings{"5"}));
    // No Shutdown comes first: Initialize on a live state must itself replace it, which shows in
    // `keep` being nil afterwards.
    ScriptManager::Initialize();
    ASSERT_NE(ScriptManager::GetState(), nullptr);
    EXPECT_EQ(Command("keep"), (Strings{"nil"}));

    ScriptManager::Shutdown();
    // The second call finds no state and must do nothing.
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptManager::GetState(), nullptr);
    // Without a state the result list is empty, unlike the single "FAILED" that a command with a
    // syntax error gives.
    EXPECT_TRUE(ScriptManager::ExecuteCommand("1").GetSize() == 0);
}

TEST_F(ScriptManagerTest, RegisteredNamesAndBootstrapExistBeforeAnyScript)
{
    for (const char* name : {"qvTestFirstDefined", "qvTestPush128", "qvCreateCoroutine", "qvResumeCoroutine",
                             "qvSetErrorOnGlobalCreation", "qvDoSystemFile", "_ALERT", "print", "error"})
        EXPECT_TRUE(ScriptManager::FunctionExists(name)) << name;
    // New globals are still allowed at this point; a finished DoLoad turns this flag to false.
    EXPECT_EQ(Command("_qvbCollectGlobals"), (Strings{"true"}));
    // The list walked last sets the global; a list holds its nodes in reverse definition order.
    EXPECT_EQ(Command("qvTestWhich()"), (Strings{"late"}));
    const ScriptFunctionNode* first = ScriptFunctionList::Get(ScriptArea::Debugging).GetFirst();
    std::vector<std::string> order;
    // The engine's own debugging functions share the list; only the test's are compared.
    for (const ScriptFunctionNode* n = first; n; n = n->mpNext)
        if (std::string(n->mpName).rfind("qvTest", 0) == 0)
            order.push_back(n->mpName);
    EXPECT_EQ(order, (Strings{"qvTestRunCommand", "qvTestMainPosition", "qvTestPosition", "qvTestPush128",
                              "qvTestSecondDefined", "qvTestFirstDefined"}));
    // An area without functions has a null first node, so a walk over it ends at once.
    EXPECT_EQ(ScriptFunctionList::Get(ScriptArea::Reserved20).GetFirst(), nullptr);
}

TEST_F(ScriptManagerTest, NativeFunctionsMayPush128ValuesUnchecked)
{
    // A fresh coroutine has the smallest stack the library makes.
    EXPECT_EQ(Command("coroutine.wrap(function() return select('#', qvTestPush128()) end)()"), (Strings{"128"}));
}

TEST_F(ScriptManagerTest, EncipheredScriptsLoadWhateverTheirSize)
{
    // 64 bytes are whole blocks; 67 leave a tail of 3 bytes stored plain.
    for (size_t size : {64u, 67u}) {
        // The trailing "--" makes the padding a Lua comment. For 64 the start is 15 characters,
        // filled up to 63 and closed by the newline, so the script is exactly 64 bytes long.
        std::string text = "loaded = " + std::to_string(size) + " -- ";
        text.resize(size - 1, 'x');
        text += '\n';
        WriteScript("sized.lua", text);
        ASSERT_TRUE(ScriptManager::DoLoad("sized.lua")) << size;
        // The number differs between the rounds, so a second load that ran the first text again
        // would show up as 64.
        EXPECT_EQ(Command("loaded"), (Strings{std::to_string(size)}));
    }
    EXPECT_EQ(ScriptManager::GetLastLoadedScriptName(), "sized.lua");
}

TEST_F(ScriptManagerTest, FailedLoadsLogOnBothChannels)
{
    const int refsBefore = ScriptManager::GetAgentSetupCallbackCount();
    // A name set beforehand shows that failed loads leave the last loaded name alone.
    ScriptManager::SetLastLoadedScriptName("earlier.lua");
    EXPECT_FALSE(ScriptManager::DoLoad("missing.lua"));
    EXPECT_EQ(Lines("ScriptError"), (Strings{"cannot read missing.lua: No such file or directory"}));
    EXPECT_EQ(Lines("ScriptOutput"), (Strings{"ScriptManager::DoLoad:\"missing.lua\" failed to load."}));

    WriteScript("broken.lua", "x = 1\ny = = 2\n");
    EXPECT_FALSE(ScriptManager::DoLoad("broken.lua"));
    // Lines gathers over the whole test, so the first entry is still the one for missing.lua.
    ASSERT_EQ(Lines("ScriptError").size(), 2u);
    // rfind with position 0 is a test for a prefix: the script name and line are fixed here, while
    // the rest of the message is left to Lua's parser.
    EXPECT_EQ(Lines("ScriptError")[1].rfind("broken.lua:2:", 0), 0u) << Lines("ScriptError")[1];
    EXPECT_EQ(Lines("ScriptOutput").back(), "ScriptManager::DoLoad:\"broken.lua\" failed to load.");
    EXPECT_EQ(ScriptManager::GetLastLoadedScriptName(), "earlier.lua");

    // Every load adds an agent set-up reference, to nil when the script defines no OnSetupAgent.
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbackCount(), refsBefore + 2);
    // The old count is the index of the first reference added here, the one for missing.lua.
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbackRef(refsBefore), LUA_REFNIL);
}

TEST_F(ScriptManagerTest, LoadsReferenceOnSetupAgentAndForbidNewGlobalsAfterwards)
{
    // The script copies the flag into a global while it runs, so its value during the load can be
    // compared with the one after it.
    WriteScript("agents.lua", "function OnSetupAgent() setup = true end\nduringLoad = _qvbCollectGlobals\n");
    ASSERT_TRUE(ScriptManager::DoLoad("agents.lua"));
    EXPECT_EQ(Command("duringLoad, _qvbCollectGlobals"), (Strings{"true", "false"}));
    ASSERT_EQ(ScriptManager::GetAgentSetupCallbackCount(), 1);
    lua_State* L = ScriptManager::GetState();
    Lua50::PushRef(L, ScriptManager::GetAgentSetupCallbackRef(0));
    EXPECT_EQ(ScriptManager::PCall(L, lua_gettop(L)), 0);
    // Empties the main state's stack whatever the call left on it.
    lua_settop(L, 0);
    EXPECT_EQ(Command("setup"), (Strings{"true"}));
}

TEST_F(ScriptManagerTest, ExecuteCommandReturnsTextsOfValues)
{
    struct Case {
        const char* command;
        std::vector<std::string> results;
    };
    // The rows share one state and run in order: the third reads the x that the second sets. A
    // statement gives no results, and a nil result becomes the text "nil".
    const Case cases[] = {
        {"1+1", {"2"}},
        {"x = 1", {}},
        {"x, 'a', nil", {"1", "a", "nil"}},
        {"1 +", {"FAILED"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.command), c.results) << c.command;
    EXPECT_EQ(Lines(nullptr), (Strings{"Command \"1 +\" failed to compile."}));
    // From inside a script thread the command runs on that thread, whose own values stay.
    EXPECT_EQ(Command("qvTestRunCommand('1+1, 3')"), (Strings{"2,3"}));
}

TEST_F(ScriptManagerTest, CommandThatYieldsKeepsRunningUnlessCallbacksAreProtected)
{
    auto& threads = ScriptObject::GetThreadList();
    // A yield gives no results, but the thread stays in the list, waiting for an update to resume
    // it.
    EXPECT_TRUE(Command("coroutine.yield()").empty());
    ASSERT_EQ(threads.GetCount(), 1);
    EXPECT_EQ(threads.GetHead()->mState, ScriptObject::kStateRunning);
    ScriptManager::Update(); // resumed: it returns, and stays running until the next resume
    ScriptManager::Update();
    EXPECT_EQ(threads.GetCount(), 0);

    // With this off, a command that yields is not kept for later: its thread is marked dead and
    // stays listed until CleanUpThreads takes it out.
    ScriptManager::SetRunCallbacksAsThreads(false);
    EXPECT_TRUE(Command("coroutine.yield()").empty());
    ASSERT_EQ(threads.GetCount(), 1);
    EXPECT_EQ(threads.GetHead()->mState, ScriptObject::kStateDead);
    ScriptManager::CleanUpThreads();
    EXPECT_EQ(threads.GetCount(), 0);
    ScriptManager::SetRunCallbacksAsThreads(true);
}

TEST_F(ScriptManagerTest, PrintAndErrorGoToTheirChannels)
{
    // Here error logs its message and lets the script go on, so `after` is set, both messages
    // arrive and DoLoad still succeeds. print joins its arguments without a separator, giving
    // "a1nil".
    WriteScript("out.lua", "print('a', 1, nil)\nerror('m')\nafter = true\nerror('n', 2)\n");
    ASSERT_TRUE(ScriptManager::DoLoad("out.lua"));
    EXPECT_EQ(Lines("ScriptOutput"), (Strings{"a1nil"}));
    EXPECT_EQ(Lines("ScriptError"), (Strings{"m", "n"}));
    EXPECT_EQ(Command("after"), (Strings{"true"}));
}

TEST_F(ScriptManagerTest, ScriptPositionNamesTheCallingScript)
{
    String position;
    // The position is returned as well as stored in the argument. With no script running it is
    // this fixed text.
    EXPECT_EQ(ScriptManager::GetScriptPosition(position, ScriptManager::GetState()), "K5 Call Thread\n");
    WriteScript("where.lua", "\n\nqvTestPosition()\n");
    ASSERT_TRUE(ScriptManager::DoLoad("where.lua"));
    EXPECT_EQ(sPosition, "where.lua:3");
    // A thread resumed by the update runs under the bootstrap's qvResumeCoroutine, whose frame
    // on the main state is not a script position.
    Command("coroutine.yield() qvTestMainPosition()");
    ScriptManager::Update();
    EXPECT_EQ(sMainPosition, "K5 Call Thread\n");
}

TEST_F(ScriptManagerTest, CallsByNameAndReference)
{
    // Record appends to one string, so the order of the calls and the arguments of each can be
    // read from it at the end.
    Command("function Record(a, b) calls = (calls or '') .. tostring(a) .. tostring(b) .. ';' end");
    Command("notAFunction = 3");
    ScriptManager::SetRunCallbacksAsThreads(false);
    ScriptManager::CallFunction("Record");
    EXPECT_EQ(ScriptManager::CallFunctionNow("Record"), 0);
    const int ref = ScriptManager::GetFunctionRef("Record");
    ASSERT_GT(ref, 0);
    ScriptManager::CallFunctionRef(ref, "p");
    ScriptManager::CallFunctionRef(ref, "p", "q");
    ScriptManager::SetRunCallbacksAsThreads(true);
    ScriptManager::CallFunction("Record");
    // In order: CallFunction, CallFunctionNow, the reference with one argument (the missing one is
    // nil), the reference with two, and CallFunction again with threads on.
    EXPECT_EQ(Command("calls"), (Strings{"nilnil;nilnil;pnil;pq;nilnil;"}));
    EXPECT_EQ(lua_gettop(ScriptManager::GetState()), 0);

    ScriptManager::CallFunction("notAFunction");
    EXPECT_EQ(Lines("ScriptError"), (Strings{"Function \"notAFunction\" does not exist."}));
    EXPECT_EQ(ScriptManager::GetFunctionRef("undefinedName"), 0);
    // A global that is no function still gives a nonzero reference, though the message is logged;
    // only an undefined or empty name gives 0. A nonzero result is therefore no proof that the
    // value can be called.
    EXPECT_NE(ScriptManager::GetFunctionRef("notAFunction"), 0);
    EXPECT_EQ(Lines(nullptr), (Strings{"Lua Function undefinedName can not be found!",
                                            "Lua Function notAFunction can not be found!"}));
    EXPECT_EQ(ScriptManager::GetFunctionRef(""), 0);
    EXPECT_FALSE(ScriptManager::FunctionExists("notAFunction"));
}

TEST_F(ScriptManagerTest, InputHandlersReceiveTheEventTable)
{
    // Joining a nil field would raise an error, so this also proves the fields are present. The
    // agent goes through tostring because it is nil here, and the brackets make an empty agentName
    // visible.
    Command("function OnInput(e) got = e.code .. ',' .. e.type .. ',' .. e.x .. ',' .. e.y .. ',' .. "
            "e.controller .. ',' .. tostring(e.agent) .. ',[' .. e.agentName .. ']' end");
    Command("Handler = { name = 'h' }");
    Command("function Handler.OnKey(self, e) method = self.name .. e.code end");
    lua_State* L = ScriptManager::GetState();
    ScriptManager::CallInputHandler(L, ScriptManager::GetFunctionRef("OnInput"), 13, 2, 0.5f, 0.25f, nullptr, 1);
    EXPECT_EQ(Command("got"), (Strings{"13,2,0.5,0.25,1,nil,[]"}));
    // The reference is to the table Handler and the function is found in it by name. The table is
    // passed as self, so 'h' and code 7 give "h7".
    ScriptManager::CallInputHandlerMethod(L, 7, 1, 0, 0, nullptr, 0, ScriptManager::GetFunctionRef("Handler"), "OnKey");
    EXPECT_EQ(Command("method"), (Strings{"h7"}));
    EXPECT_EQ(lua_gettop(L), 0);
}

// A stretch of n + 8 instructions: the numeric loop runs its FORLOOP n + 1 times, the rest is
// set-up, `done = true` and the return.
constexpr const char* kCountedLoop = "function run(n) for i = 1, n do end done = true end";

TEST_F(ScriptManagerTest, InstructionGuardStopsTheHundredThousandAndFirstInstruction)
{
    // run is called by the commands below, and the count starts at its entry, so the command's own
    // instructions do not shift the limits.
    Command(kCountedLoop);
    struct Case {
        int n;
        bool stopped;
        bool done;
    };
    // 100000 instructions run; the 100001st is the return (done is set), then the assignment.
    const Case cases[] = {{99992, false, true}, {99993, true, true}, {99994, true, false}};
    // With 8 instructions beside the loop, 99992 makes exactly 100000 and passes. 99993 makes
    // 100001 and stops at the return, after done was set. 99994 makes 100002, so the 100001st is
    // the assignment and done stays nil.
    for (const Case& c : cases) {
        // Cleared in each round, or the true left by an earlier row would hide a missed
        // assignment.
        Command("done = nil");
        const auto results = Command("run(" + std::to_string(c.n) + ")");
        const bool stopped = results.size() == 1 && results[0].find("LUA infinite loop detected!") != std::string::npos;
        EXPECT_EQ(stopped, c.stopped) << c.n;
        EXPECT_EQ(Command("done")[0], c.done ? "true" : "nil") << c.n;
    }
}

TEST_F(ScriptManagerTest, InstructionGuardCountsFromEachScriptFunctionEntry)
{
    Command("function tick() end");
    Command("function spin(n) for i = 1, n do tick() end return 'ran' end");
    Command("function native(n) for i = 1, n do math.abs(i) end return 'ran' end");
    // The loop runs far more than 100000 instructions in total, but each call of tick starts the
    // count again.
    EXPECT_EQ(Command("spin(200000)"), (Strings{"ran"}));
    // Native calls do not start a new stretch.
    const auto native = Command("native(100000)");
    ASSERT_EQ(native.size(), 1u);
    EXPECT_NE(native[0].find("LUA infinite loop detected!"), std::string::npos);
    // A script cannot take the guard away, and its own hooks still run (the debug library's
    // hooks are there when the debug setting is on).
    ScriptSandbox::SetDebugAllowed(true);
    // The debug setting counts when the state is made, so it is on only around Initialize and the
    // new state keeps its hooks after it goes off.
    ScriptManager::Initialize();
    ScriptSandbox::SetDebugAllowed(false);
    // Initialize dropped the earlier globals, so run has to be defined again.
    Command(kCountedLoop);
    // run is stopped once with the script's line hook set and once after the hook was removed, and
    // pcall catches the guard's error both times. The last three results are what debug.gethook()
    // gives without a hook: nil, an empty mask and count 0, so the guard does not show itself to
    // scripts.
    EXPECT_EQ(Command("lines = 0\n"
                      "debug.sethook(function() lines = lines + 1 end, 'l')\n"
                      "local ok, message = pcall(run, 200000)\n"
                      "local hooked = debug.gethook() ~= nil\n"
                      "debug.sethook()\n"
                      "local okAfter, messageAfter = pcall(run, 200000)\n"
                      "return ok, string.find(message, 'LUA infinite loop detected!') ~= nil, lines > 0, hooked,\n"
                      "    okAfter, string.find(messageAfter, 'LUA infinite loop detected!') ~= nil, debug.gethook()"),
              (Strings{"false", "true", "true", "true", "false", "true", "nil", "", "0"}));
}

TEST_F(ScriptManagerTest, InstructionGuardCountsFromEachScriptFunctionReturn)
{
    // 60000 instructions in the callee and as many after it returned: each stretch is below the
    // limit, the two together are not.
    Command("function half() for i = 1, 60000 do end end");
    // Each half stays near 60000 instructions, but together they pass 120000, so 'ran' comes back
    // only if the return from half starts a new count.
    Command("function both() half() for i = 1, 60000 do end return 'ran' end");
    EXPECT_EQ(Command("both()"), (Strings{"ran"}));
    // A native function's return starts no stretch.
    Command("function natives() for i = 1, 60000 do end math.abs(1) for i = 1, 60000 do end return 'ran' end");
    const auto native = Command("natives()");
    ASSERT_EQ(native.size(), 1u);
    EXPECT_NE(native[0].find("LUA infinite loop detected!"), std::string::npos);
}

TEST_F(ScriptManagerTest, ThreadsStartANewStretchAtEveryResume)
{
    // One turn of the loop runs about 40000 instructions. Over the first run and five updates that
    // is about 240000, far past the limit if the count carried over from one resume to the next.
    Command("function worker() while true do for i = 1, 40000 do end coroutine.yield() end end");
    Command("worker()");
    for (int frame = 0; frame < 5; ++frame)
        ScriptManager::Update();
    // Only the worker is left (the thread that defined it has ended), still running.
    ASSERT_EQ(ScriptObject::GetThreadList().GetCount(), 1);
    // A thread stopped by the guard would not be in this state.
    EXPECT_EQ(ScriptObject::GetThreadList().GetHead()->mState, ScriptObject::kStateRunning);
}

TEST_F(ScriptManagerTest, OnlyTheLastLoadRequestRunsInAFreshState)
{
    WriteScript("first.lua", "first = true\n");
    WriteScript("second.lua", "second = true\n");
    Command("earlier = true");
    // A request only stores the name and the next Update does the load, so the second request
    // replaces the first before either runs.
    ScriptManager::RequestScriptLoad("first.lua");
    ScriptManager::RequestScriptLoad("second.lua");
    ScriptManager::Update();
    EXPECT_EQ(Command("first, second, earlier"), (Strings{"nil", "true", "nil"}));
    EXPECT_EQ(ScriptManager::GetLastLoadedScriptName(), "second.lua");
    // The name is cleared once used, or the following update would load the script again.
    EXPECT_TRUE(ScriptManager::GetPendingScriptName().empty());
}

TEST_F(ScriptManagerTest, ScriptsLoadOtherScriptsThroughTheEngineLoader)
{
    // The counter tells running from compiling: dofile runs the script (1), loadfile only compiles
    // it until f is called (2), and require runs it (3).
    WriteScript("lib.lua", "libLoaded = (libLoaded or 0) + 1\nreturn 'lib'\n");
    WriteScript("main.lua", "a = dofile('lib.lua')\nlocal f = loadfile('lib.lua')\nb = f()\n"
                            "c, err = loadfile('nothing.lua')\nd = require('lib.lua')\n");
    ASSERT_TRUE(ScriptManager::DoLoad("main.lua"));
    EXPECT_EQ(Command("a, b, c, err, d, libLoaded"),
              (Strings{"lib", "lib", "nil", "cannot read nothing.lua: No such file or directory", "lib", "3"}));
}

TEST_F(ScriptManagerTest, NativeLibrariesNeedTheSetting)
{
    ASSERT_FALSE(ScriptManager::AreNativeLibrariesAllowed());
    // The form of Lua's own loadlib failure: nil, a message and the place of failure, where
    // "absent" means that loading is not available.
    const Strings refused{"nil", "loading native libraries from scripts is not enabled", "absent"};
    EXPECT_EQ(Command("loadlib('libm.so.6', 'sin')"), refused);
    EXPECT_EQ(Command("package.loadlib('libm.so.6', 'sin')"), refused);
    // In Lua 5.1 the third and fourth loaders are the ones that search for C libraries, so require
    // cannot reach native code either.
    EXPECT_EQ(Command("package.loaders[3], package.loaders[4]"), (Strings{"nil", "nil"}));

    // The setting is read when the state is made: it must be on before Initialize, and turning it
    // off afterwards leaves this state as it is.
    ScriptManager::SetNativeLibrariesAllowed(true);
    ScriptManager::Initialize();
    ScriptManager::SetNativeLibrariesAllowed(false);
    const auto allowed = Command("loadlib('no-such-library.so', 'f')");
    ASSERT_EQ(allowed.size(), 3u);
    // "open" instead of "absent" shows that the call got as far as trying to open the library,
    // which does not exist.
    EXPECT_EQ(allowed[2], "open");
    EXPECT_EQ(Command("type(package.loaders[3])"), (Strings{"function"}));
}

TEST_F(ScriptManagerTest, ShutdownEndsThreadsAndFreesObjects)
{
    // Each yielding command leaves one waiting thread behind, so Shutdown has two threads and one
    // object to clear.
    Command("coroutine.yield()");
    Command("coroutine.yield()");
    ScriptManager::CreateScriptObject(nullptr, nullptr);
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 2);
    EXPECT_EQ(ScriptObject::GetObjectList().GetCount(), 1);
    ScriptManager::Shutdown();
    EXPECT_EQ(ScriptObject::GetThreadList().GetCount(), 0);
    EXPECT_EQ(ScriptObject::GetObjectList().GetCount(), 0);
    // Checked as well, so that an object merely moved to the released list would not pass for
    // freed.
    EXPECT_EQ(ScriptObject::GetReleasedList().GetCount(), 0);
    EXPECT_EQ(ScriptManager::GetState(), nullptr);
}

} // namespace
