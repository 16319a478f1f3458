/*
 * Exercises the path a log line takes: text streamed into a ConsoleBase, directly or through
 * ConsoleOut, is stored as records in a ring buffer and may also go to the debugger output and
 * standard output. The fixture publishes its own console as the global one that ConsoleOut writes
 * to, and captures debugger output around each test. Results are read back with GetLines, whose
 * last entry is the line still being written, so finished lines are found by counting from the
 * end. The plain tests build their own buffers or manage the global console themselves, and must
 * leave it null for those that follow.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/GameEngine.h"
#include "support/EngineProject.h"
#include "core/console/ConsoleBase.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsHeap.h"

namespace {
// The console is a member of the fixture, so the global pointer set in SetUp has to be cleared in
// TearDown, before the member is destroyed.
struct ConsoleFixture : ::testing::Test {
    ConsoleBase console;
    void SetUp() override
    {
        // Keeps log text out of the test run's own output; the echo test turns this back on for
        // itself.
        console.mbEchoToStdout = false;
        SetConsole(&console);
        os::BeginDebugCapture();
    }
    void TearDown() override
    {
        os::EndDebugCapture();
        SetConsole(nullptr);
    }
    // Returns the finished lines plus the one being written: two lines ended by a newline give
    // three entries.
    std::vector<TextBuffer::Line> Lines() { return console.GetLineBuffer().GetLines(); }
};
} // namespace

TEST_F(ConsoleFixture, StartsAsAnEmptyUnnamedConsole)
{
    EXPECT_EQ(console.mName, "Unnamed console");
    EXPECT_EQ(console.mDebugThreshold, 0);
    EXPECT_TRUE(console.mbEnabled);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The length counts one more than the visible characters, so even a line without text has
    // length 1.
    EXPECT_EQ(lines[0].mLength, 1);
    EXPECT_EQ(lines[0].text, "");
}

TEST_F(ConsoleFixture, LinesAreStampedWithLevelAndChannel)
{
    // The level is 2 in both passes. Threshold 0 keeps the lines from the debugger output and
    // threshold 2 lets them through, while the ring stores them either way.
    for (int threshold : {0, 2}) {
        console.mDebugThreshold = threshold;
        os::BeginDebugCapture();
        console.mLevel = 2;
        console.mChannel = "Render";
        console << "a" << "\n" << "b" << "\n";
        auto lines = Lines();
        ASSERT_GE(lines.size(), 3u);
        // Counting back from the end skips the open line and also works in the second pass, when
        // the ring still holds the first pass's lines.
        const auto& a = lines[lines.size() - 3];
        const auto& b = lines[lines.size() - 2];
        EXPECT_EQ(a.text, "a");
        EXPECT_EQ(b.text, "b");
        EXPECT_EQ(a.level, 2);
        EXPECT_STREQ(b.channel, "Render");
        EXPECT_EQ(os::GetDebugCapture(), threshold >= 2 ? "a\nb\n" : "");
    }
}

TEST_F(ConsoleFixture, ConsoleOutSetsLevelAndChannel)
{
    console.mDebugThreshold = 5;
    // Level 1 is within the threshold of 5, so the line reaches the debugger output too. The
    // pieces join into one record, because a record ends at the newline and not at the end of a
    // piece.
    ConsoleOut(1, "FileSystem") << "FileSysBase::OpenFile: could not open \"" << String("x.prop") << "\" (" << 3
                                << ")\n";
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "FileSysBase::OpenFile: could not open \"x.prop\" (3)");
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_STREQ(lines[0].channel, "FileSystem");
    EXPECT_EQ(os::GetDebugCapture(), "FileSysBase::OpenFile: could not open \"x.prop\" (3)\n");
}

TEST_F(ConsoleFixture, LinesKeepTheirChannelNameAfterTheCallersTextIsGone)
{
    for (const char* text : {"first", "second"}) {
        // The name lives on the heap and is deleted before the lines are read, so a record that
        // merely kept the caller's pointer would dangle here.
        auto* name = new std::string("Temporary Channel");
        ConsoleOut(0, name->c_str()) << text << "\n";
        delete name;
    }
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    // These two compare text, while the check after them compares addresses: both records must
    // point to the same stored name.
    EXPECT_STREQ(lines[0].channel, "Temporary Channel");
    EXPECT_STREQ(lines[1].channel, "Temporary Channel");
    EXPECT_EQ(lines[0].channel, lines[1].channel);  // one copy per name
}

TEST_F(ConsoleFixture, DisabledConsoleWritesNoText)
{
    console.mbEnabled = false;
    console << "hidden" << String("also hidden") << "\n";
    auto lines = Lines();
    // The newline is dropped as well, otherwise a second, empty entry would appear.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "");
}

TEST_F(ConsoleFixture, EmptyLineIsARecordOfLengthOne)
{
    console << "x\n\n";
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].mLength, 1);
    // The first record takes the header plus 2 bytes, one for the 'x' and one more that its length
    // counts, and the empty record starts directly behind it.
    EXPECT_EQ(lines[1].offset, lines[0].offset + TextBuffer::kHeaderSize + 2);
}

TEST_F(ConsoleFixture, RingKeepsTheNewestLinesAndMovesALineToTheStart)
{
    // 60 lines of about 60 characters: the 2048-byte area wraps twice.
    std::vector<std::string> written;
    bool sawMove = false;
    for (int i = 0; i < 60; ++i) {
        // The number makes each line unique and the varying length, 57 to 64 characters, shifts
        // where records meet the end of the area.
        std::string line = "line " + std::to_string(i) + " " + std::string(50 + i % 7, (char)('a' + i % 26));
        written.push_back(line);
        console << line.c_str() << "\n";
        for (const auto& l : Lines()) {
            // A line that runs into the end of the area continues at the start, and the part left
            // behind stays in the list under this flag. Readers have to skip such entries or they
            // would see a piece of the line twice.
            if (l.flags & TextBuffer::kFlagMovedToStart) {
                sawMove = true;
                // The copy left behind is a prefix of a line that moved to the start.
                bool isPrefix = false;
                for (const auto& w : written)
                    isPrefix |= w.compare(0, l.text.size(), l.text) == 0;
                EXPECT_TRUE(isPrefix) << l.text;
            }
        }
    }
    EXPECT_TRUE(sawMove);
    auto lines = Lines();
    EXPECT_EQ(lines.back().text, "");  // the line being written
    std::vector<std::string> kept;
    // Writing the bound as i + 1 leaves out the open line and does not underflow if the list is
    // empty.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (!(lines[i].flags & TextBuffer::kFlagMovedToStart))
            kept.push_back(lines[i].text);
    ASSERT_GT(kept.size(), 10u);
    // Fewer kept than written shows that old lines were overwritten, and it keeps the iterator
    // arithmetic below in range.
    ASSERT_LT(kept.size(), written.size());
    // The retained lines are the newest ones, in order.
    std::vector<std::string> tail(written.end() - (long)kept.size(), written.end());
    EXPECT_EQ(kept, tail);
}

TEST_F(ConsoleFixture, OverlongLineIsCutNotLoopedOn)
{
    console << "short\n";
    std::string huge(5000, 'x');
    // No newline follows yet, so the 5000 characters belong to the open line and can be read as
    // the last entry.
    console << huge.c_str();
    // The line being written keeps the part that fits the ring.
    const std::string cut = Lines().back().text;
    EXPECT_FALSE(cut.empty());
    EXPECT_LE(cut.size(), (size_t)(2048 - TextBuffer::kHeaderSize));
    EXPECT_EQ(cut, std::string(cut.size(), 'x'));
    console << "\n" << "after\n";
    auto lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    // The ring must still work after the cut: a new line ends up complete just before the open
    // one.
    EXPECT_EQ(lines[lines.size() - 2].text, "after");
    for (const auto& l : lines) {
        if (!l.text.empty() && l.text[0] == 'x' && !(l.flags & TextBuffer::kFlagMovedToStart)) {
            EXPECT_LE(l.text.size(), (size_t)(2048 - TextBuffer::kHeaderSize));
        }
    }
}

TEST(Console, EnginePublishesItsConsoleAndClearsItOnShutdown)
{
    // Relies on earlier tests having cleared the global pointer. Writing without a console must be
    // harmless, both here and after Shutdown.
    EXPECT_EQ(GetConsole(), nullptr);
    ConsoleOut(0) << "dropped while there is no console\n";
    test::EngineProject project;
    GameEngine::Init(nullptr);
    ASSERT_NE(GetConsole(), nullptr);
    EXPECT_EQ(GetConsole(), &GameEngine::Get()->mConsole);
    GetConsole()->mbEchoToStdout = false;
    // The start-up's own lines are not this test's.
    GetConsole()->GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    ConsoleOut(4, "Cache") << "ObjCacheMgr::Flush: done\n";
    auto lines = GetConsole()->GetLineBuffer().GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ObjCacheMgr::Flush: done");
    GameEngine::Shutdown();
    EXPECT_EQ(GetConsole(), nullptr);
    ConsoleOut(0) << "dropped again " << 5 << "\n";
}

TEST_F(ConsoleFixture, RingStaysConsistentOverManyWraps)
{
    // Line lengths that land new records right against the next older one.
    std::vector<std::string> written;
    for (int i = 0; i < 3000; ++i) {
        // The filler runs through lengths 0 to 40, since 7 and 41 share no factor; entry 10, for
        // example, gets 70 % 41 = 29 characters.
        std::string line = "entry " + std::to_string(i) + std::string((size_t)(i * 7 % 41), 'x');
        written.push_back(line);
        console << line.c_str() << "\n";
        // Checking after each line makes a failure name the first write that broke the ring.
        auto lines = Lines();
        std::vector<std::string> kept;
        for (size_t k = 0; k + 1 < lines.size(); ++k)
            if (!(lines[k].flags & TextBuffer::kFlagMovedToStart))
                kept.push_back(lines[k].text);
        ASSERT_FALSE(kept.empty()) << i;
        // The minimum keeps the iterator in range even if the ring reported too many lines, so
        // that the comparison fails instead of the test reading outside the vector.
        std::vector<std::string> tail(written.end() - (long)std::min(kept.size(), written.size()), written.end());
        ASSERT_EQ(kept, tail) << "after line " << i;
    }
}

TEST(Console, TextPutInRunsLeavesTheRingAsCharacterByCharacter)
{
    // Runs that end against the next record, at the end of the area, across line ends, and lines
    // longer than the area, over many wraps of a small ring.
    for (int size : {64, 97, 2048}) {
        // Both buffers receive the same text, one by single characters and one by whole runs, and
        // have to agree after each round.
        TextBuffer single, runs;
        single.Init(size);
        runs.Init(size);
        std::string text;
        for (int i = 0; i < 400; ++i) {
            // The filler can reach size + 19 characters, so some lines exceed the whole area.
            text = "line " + std::to_string(i) + std::string((size_t)(i * 13 % (size + 20)), char('a' + i % 26));
            if (i % 3 == 0)
                text += "\nshort\n";
            // Every fifth round adds no final newline. After round 5 the line stays open and round
            // 6 continues it, which tests a run that starts in the middle of a line.
            if (i % 5 != 0)
                text += "\n";
            for (char c : text)
                single.Put(c);
            runs.Put(text.data(), (int)text.size());
            ASSERT_EQ(single.GetCurrentOffset(), runs.GetCurrentOffset()) << size << " " << i;
            const auto a = single.GetLines(), b = runs.GetLines();
            ASSERT_EQ(a.size(), b.size()) << size << " " << i;
            for (size_t k = 0; k < a.size(); ++k) {
                ASSERT_EQ(a[k].offset, b[k].offset) << size << " " << i;
                ASSERT_EQ(a[k].mLength, b[k].mLength) << size << " " << i;
                ASSERT_EQ(a[k].flags, b[k].flags) << size << " " << i;
                ASSERT_EQ(a[k].text, b[k].text) << size << " " << i;
            }
        }
    }
}

TEST(Console, CacheTeardownStillLogsBeforeTheConsoleGoes)
{
    // The engine object's later members are destroyed first; a line they write on the way out
    // reaches the console, and the pointer is cleared only when the console itself goes.
    struct Engine {
        // Members are destroyed in reverse order of declaration, so the console has to be declared
        // before the logger to outlive it.
        ConsoleBase console;
        struct Logger {
            ~Logger() { ConsoleOut(0) << "Logger::~Logger: going\n"; }
        } logger;
    };
    std::string seen;
    {
        auto* e = new Engine;
        e->console.mbEchoToStdout = false;
        e->console.mDebugThreshold = 0;
        SetConsole(&e->console);
        os::BeginDebugCapture();
        delete e;
        seen = os::GetDebugCapture();
        os::EndDebugCapture();
    }
    EXPECT_EQ(seen, "Logger::~Logger: going\n");
    // Nothing here calls SetConsole(nullptr): destroying the console is what clears the pointer.
    EXPECT_EQ(GetConsole(), nullptr);
}

TEST(Console, LineBufferWithoutItsAreaKeepsNothing)
{
    TextBuffer buffer;
    // Makes the allocation in Init fail, so the buffer has no area to write to.
    os::HeapFailNext(1);
    buffer.Init(2048);
    for (char c : std::string("dropped\n"))
        buffer.Put(c);
    EXPECT_TRUE(buffer.GetLines().empty());
    // The current text is an empty string and not null, so callers can read it without a check.
    EXPECT_STREQ(buffer.GetCurrentText(), "");
}

TEST_F(ConsoleFixture, EchoFilterChoosesTheLinesOnStandardOutputOnly)
{
    console.mbEchoToStdout = true;
    console.mDebugThreshold = 2;
    // The channel is tested for null first, because building a std::string from a null pointer is
    // undefined.
    SetConsoleEchoFilter([](int32_t level, const char* channel) {
        return level == 0 && channel && std::string(channel) == "ScriptOutput";
    });
    testing::internal::CaptureStdout();
    ConsoleOut(0, "ScriptOutput") << "shown\n";
    ConsoleOut(0) << "hidden: no channel\n";
    ConsoleOut(1, "ScriptOutput") << "hidden: level\n";
    // The fixture does not reset the filter, so it has to be removed here or it would affect later
    // tests.
    SetConsoleEchoFilter(nullptr);
    ConsoleOut(2, "Cache") << "shown without a filter\n";
    const std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(echoed, "shown\nshown without a filter\n");
    // The debugger output and the line buffer still get every line.
    EXPECT_EQ(os::GetDebugCapture(), "shown\nhidden: no channel\nhidden: level\nshown without a filter\n");
    // Five entries exist, four lines and the open one, so the third from the end is the line at
    // level 1.
    EXPECT_EQ(Lines()[Lines().size() - 3].text, "hidden: level");
}
