// Engine commands: how a command text splits into a command name and its arguments, which
// builder answers, the three engine commands (a missing argument included, and an argument that
// must stay a value in the script it reaches), and the pending system-message queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/EngineCommands.h"
#include "app/PendingSystemMessages.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

namespace {

// A command that records what it receives and hands its arguments back.
class RecordingCommand : public GameEngineCommand {
public:
    // This flag is what RunsOnOwnThread reports for "Record". ExecuteEngineCommandLine has still
    // finished the command by the time it returns, because the tests read the recorded run
    // straight after the call.
    RecordingCommand() { mbOwnThread = true; }
    bool Execute(const DCArray<String>& arguments) override
    {
        ++sRuns;
        // Cleared on each run, so "Record" without arguments leaves an empty list and not the
        // words of the run before.
        sArguments.clear();
        for (int32_t i = 0; i < arguments.GetSize(); ++i)
            sArguments.push_back(arguments[i].c_str());
        // mArguments is what the caller gets back as output, so the output holds as many entries
        // as the command received.
        mArguments = arguments;
        return true;
    }
    // The builder makes the command object and the tests never hold it, so the results are kept in
    // statics.
    static int sRuns;
    static std::vector<std::string> sArguments;
};
int RecordingCommand::sRuns = 0;
std::vector<std::string> RecordingCommand::sArguments;

class EngineCommandTest : public test::ScriptTest {
protected:
    EngineCommandTest()
    {
        RegisterEngineCommands();
        // Added after the engine's own commands. The fixture keeps no pointer to the builder; its
        // one clean-up step is the FreeEngineCommands call in the destructor.
        CommandBuilder::GetList().AddTail(new CommandBuilder_Typed<RecordingCommand>("Record"));
        RecordingCommand::sRuns = 0;
    }
    ~EngineCommandTest() override { FreeEngineCommands(); }
};

TEST_F(EngineCommandTest, CommandTextsSplitIntoNameAndArguments)
{
    struct Case {
        const char* text;
        bool runs;
        std::vector<std::string> arguments;
    };
    // Blanks, tabs and line ends separate words, and either kind of quote keeps a phrase together.
    // The two empty pairs at the end of the second text give one empty argument between them. A
    // quote that is never closed takes the rest of the text as one argument and stays part of it.
    // Slashes arrive as backslashes.
    const Case cases[] = {
        {"Record a b", true, {"a", "b"}},
        {"  Record\t\"two words\"  'single' \"\" ''\r\n", true, {"two words", "single", ""}},
        {"Record first \"unclosed rest", true, {"first", "\"unclosed rest"}},
        {"Record data/scripts/boot.lua", true, {"data\\scripts\\boot.lua"}},
        {"Record", true, {}},
        {"record a b", false, {}},   // names count letter case
        {"Unknown a b", false, {}},
        {"   ", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int runs = RecordingCommand::sRuns;
        DCArray<String> output;
        // An old entry shows that the output is emptied even when no command runs.
        output.Add("stale");
        // True also for an unknown name and for blanks alone, so the result does not tell whether
        // a command ran; the run counter does. Only the null and empty texts below answer false.
        EXPECT_TRUE(ExecuteEngineCommandLine(c.text, output));
        EXPECT_EQ(RecordingCommand::sRuns, runs + (c.runs ? 1 : 0));
        // After a case that ran nothing, sArguments still holds the words of an earlier case, so
        // it is compared only after a run.
        if (c.runs) {
            EXPECT_EQ(RecordingCommand::sArguments, c.arguments);
        }
        // The output is the command's own argument list (here its arguments), else empty.
        EXPECT_EQ(output.GetSize(), c.runs ? (int32_t)c.arguments.size() : 0);
    }
    DCArray<String> output;
    EXPECT_FALSE(ExecuteEngineCommandLine(nullptr, output));
    EXPECT_FALSE(ExecuteEngineCommandLine("", output));
}

TEST_F(EngineCommandTest, OwnThreadIsAskedOfTheCommandTheFirstWordNames)
{
    EXPECT_FALSE(GameEngineCommand::RunsOnOwnThread(nullptr));
    EXPECT_FALSE(GameEngineCommand::RunsOnOwnThread("Run x"));
    EXPECT_FALSE(GameEngineCommand::RunsOnOwnThread("LoadScript a.lua"));
    EXPECT_FALSE(GameEngineCommand::RunsOnOwnThread("Nothing"));
    EXPECT_TRUE(GameEngineCommand::RunsOnOwnThread("Record more words"));
    // The whole of "Record\tmore" is looked up as a name and matches no builder, although
    // ExecuteEngineCommandLine does split at a tab.
    EXPECT_FALSE(GameEngineCommand::RunsOnOwnThread("Record\tmore")) << "only a space ends the name";
}

TEST_F(EngineCommandTest, EngineCommandsAndTheirArguments)
{
    DCArray<String> output;
    EXPECT_TRUE(ExecuteEngineCommandLine("Run", output));
    EXPECT_TRUE(ExecuteEngineCommandLine("LoadScript scripts/_boot.lua", output));
    // LoadScript only leaves the name as pending, with its slash turned into a backslash.
    EXPECT_EQ(ScriptManager::GetPendingScriptName(), "scripts\\_boot.lua");
    EXPECT_TRUE(output.GetSize() == 0);

    // A command without the argument it needs fails.
    ScriptManager::RequestScriptLoad("");
    EXPECT_FALSE(ExecuteEngineCommandLine("LoadScript", output));
    // The name was emptied beforehand, so this shows that the failed command requested nothing.
    EXPECT_EQ(ScriptManager::GetPendingScriptName(), "");
    EXPECT_FALSE(ExecuteEngineCommandLine("SetLanguageDatabase", output));
}

TEST_F(EngineCommandTest, TheLanguageDatabaseNameReachesTheScriptAsAValue)
{
    Command("received = nil; calls = 0; function LanguageSetDatabase(name) received = name; calls = calls + 1 end");
    // The second name would end the string and run its own statement if it were pasted between
    // quotes unescaped: calls would become 100. In the fourth, the C++ escapes stop after three
    // digits, giving byte 1 followed by "d" and byte 1 followed by "2".
    const char* texts[] = {
        "SetLanguageDatabase german.langdb",
        "SetLanguageDatabase 'x\") calls = 100 --'",
        "SetLanguageDatabase lang/new.langdb",
        "SetLanguageDatabase 'a\\b\"c\001d\0012'",
    };
    const std::string expected[] = {
        "german.langdb",
        "x\") calls = 100 --",
        "lang\\new.langdb",
        "a\\b\"c\001d\0012",
    };
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        SCOPED_TRACE(texts[i]);
        DCArray<String> output;
        EXPECT_TRUE(ExecuteEngineCommandLine(texts[i], output));
        EXPECT_EQ(Command("received"), std::vector<std::string>{expected[i]});
        // One call for each command: after the second text the count is 2, not 100.
        EXPECT_EQ(Command("calls"), std::vector<std::string>{std::to_string(i + 1)});
    }
    // Control bytes become three-digit decimal escapes, so newline is \010 and byte 1 is \001.
    // With fewer digits Lua would take the following 7 into the number and read \17 as one
    // character.
    EXPECT_EQ(QuoteScriptString("a\"b\\c\n\0017"), "\"a\\\"b\\\\c\\010\\0017\"");
}

// ---- System messages ----

PendingSystemMessages* gQueue = nullptr;
std::vector<int> gCalls;
void Second() { gCalls.push_back(2); }
void First()
{
    gCalls.push_back(1);
    // Adds to the queue while that queue is being processed. Callbacks are plain functions here,
    // so the queue is reached through gQueue.
    gQueue->AddCallback(&Second);
}

TEST(PendingSystemMessagesTest, CallbacksQueuedDuringAPassRunInThatPass)
{
    PendingSystemMessages queue;
    gQueue = &queue;
    gCalls.clear();
    queue.ProcessCallbacks();
    EXPECT_EQ(queue.GetPendingCount(), 0);
    EXPECT_TRUE(gCalls.empty());

    EXPECT_EQ(queue.AddCallback(&First), 1);
    EXPECT_EQ(queue.GetPendingCount(), 1);
    queue.ProcessCallbacks();
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.GetPendingCount(), 0);
    queue.ProcessCallbacks();
    EXPECT_EQ(gCalls.size(), 2u) << "both are gone after the pass";
    // First took id 1 and the Second it queued took 2; emptying the queue does not start the count
    // again.
    EXPECT_EQ(queue.AddCallback(&Second), 3) << "ids keep counting";
    queue.ProcessCallbacks();

    // The one queue of the main loop.
    gQueue = &PendingSystemMessages::Get();
    gCalls.clear();
    // First adds to whatever gQueue points at, so the pointer had to move to the shared queue
    // first; otherwise Process would run First alone.
    PendingSystemMessages::Add(&First);
    PendingSystemMessages::Process();
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2}));
    EXPECT_EQ(PendingSystemMessages::Get().GetPendingCount(), 0);
}

TEST(PendingSystemMessagesTest, ThePendingListGrowsByTheLargerOfTenAndItsCapacity)
{
    PendingSystemMessages queue;
    // Pairs of callbacks added so far and expected capacity. The 11th finds 10 full and adds 10,
    // the 21st adds 20 to make 40, the 41st adds 40 to make 80.
    const std::vector<std::pair<int, int32_t>> steps = {{1, 10}, {10, 10}, {11, 20}, {21, 40}, {41, 80}};
    int added = 0;
    for (const auto& [count, capacity] : steps) {
        while (added < count) {
            queue.AddCallback(&Second);
            ++added;
        }
        EXPECT_EQ(queue.GetPendingCapacity(), capacity) << count;
    }
    gCalls.clear();
    queue.ProcessCallbacks();
    EXPECT_EQ(gCalls.size(), 41u);
    EXPECT_EQ(queue.GetPendingCapacity(), 80) << "the storage stays";
}

} // namespace
