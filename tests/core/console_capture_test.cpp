// The tests' console capture: the lines since a mark are those ended after it, told apart by the
// console's count of ended lines however often the ring has turned and wherever its records fall.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ConsoleCapture.h"

namespace {

// Writes `count` lines of lengths that vary from 1 to 150 characters (so that records fall at
// every offset and some lines reach the end of the ring and move whole to its start) and answers
// their texts.
std::vector<std::string> WriteLines(const std::string& prefix, int count, int seed)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        std::string text = prefix + " " + std::to_string(i) + " ";
        text.append((size_t)((i * 37 + seed * 11) % 140), (char)('a' + i % 26));
        ConsoleOut(kConsoleLevelNotice, "Test") << text << "\n";
        texts.push_back(text);
    }
    return texts;
}

TEST(ConsoleCaptureTest, LinesSinceAMarkAreOnlyLaterOnesAndLostOnesAreCounted)
{
    test::ConsoleCapture capture;
    WriteLines("before", 40, 0);
    for (int count : {0, 1, 3, 9, 20, 31, 64, 250}) {
        for (int seed = 0; seed < 7; ++seed) {
            SCOPED_TRACE(std::to_string(count) + " lines, seed " + std::to_string(seed));
            // A mark taken in the middle of a line: that line is the first after the mark.
            ConsoleOut(kConsoleLevelNotice, "Test") << "half ";
            const size_t mark = capture.Mark();
            ConsoleOut(kConsoleLevelNotice, "Test") << "of a line\n";
            std::vector<std::string> written = {"half of a line"};
            for (const std::string& text : WriteLines("after", count, seed))
                written.push_back(text);
            size_t lost = 0;
            const std::vector<test::ConsoleLine> lines = capture.LinesSince(mark, lost);
            // The newest lines written, in order, none twice, none from before the mark.
            ASSERT_EQ(lost + lines.size(), written.size());
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].text, written[lost + i]) << i;
                EXPECT_EQ(lines[i].channel, "Test");
            }
            // The ring holds some 2 KB of text: a few lines are all kept, many are not.
            if (count <= 3) {
                EXPECT_EQ(lost, 0u);
            }
            if (count >= 64) {
                EXPECT_GT(lost, 0u);
                EXPECT_NONFATAL_FAILURE(capture.LinesSince(mark), "were overwritten before they were read");
            }
        }
    }
    // A cleared ring loses every line before the clearing.
    const size_t mark = capture.Mark();
    WriteLines("cleared", 2, 0);
    capture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    WriteLines("kept", 1, 0);
    size_t lost = 0;
    const std::vector<test::ConsoleLine> lines = capture.LinesSince(mark, lost);
    EXPECT_EQ(lost, 2u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind("kept 0", 0), 0u);
}

} // namespace
