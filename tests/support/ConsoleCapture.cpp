/*
 * Puts a console of its own in place as the process-wide one and turns its ring of lines into
 * answers tests can compare. The functions that read text all start from Lines(), which drops the
 * stale copies, and treat its last entry as the line still being written. Mark() and LinesSince()
 * work together through the console's running count of ended lines, so a mark keeps its meaning
 * after the ring has turned.
 */
#include "support/ConsoleCapture.h"

#include <algorithm>

namespace test {

ConsoleCapture::ConsoleCapture()
{
    mConsole.mbEchoToStdout = false;
    SetConsole(&mConsole);
}

ConsoleCapture::~ConsoleCapture()
{
    // A test may have installed another console meanwhile, and that one is left alone.
    if (GetConsole() == &mConsole)
        SetConsole(nullptr);
}

std::vector<TextBuffer::Line> ConsoleCapture::Lines() const
{
    std::vector<TextBuffer::Line> lines = mConsole.GetLineBuffer().GetLines();
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const TextBuffer::Line& l) { return (l.flags & TextBuffer::kFlagMovedToStart) != 0; }),
                lines.end());
    return lines;
}

std::vector<std::string> ConsoleCapture::Texts() const
{
    std::vector<std::string> out;
    auto lines = Lines();
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].text.empty())
            out.push_back(lines[i].text);
    return out;
}

TextBuffer::Line ConsoleCapture::LastLineRecord() const
{
    auto lines = Lines();
    return lines.size() >= 2 ? lines[lines.size() - 2] : TextBuffer::Line{};
}

std::string ConsoleCapture::LastLine() const { return LastLineRecord().text; }

size_t ConsoleCapture::Mark() const { return (size_t)mConsole.GetLinesEnded(); }

// The ring keeps the newest lines: its finished lines are the last ones ended, so the oldest it
// holds is line number (ended - finished).
std::vector<ConsoleLine> ConsoleCapture::LinesSince(size_t mark, size_t& lost) const
{
    const std::vector<TextBuffer::Line> lines = Lines();
    const int64_t finished = std::max<int64_t>((int64_t)lines.size() - 1, 0);
    const int64_t oldest = mConsole.GetLinesEnded() - finished;
    // With 500 lines ended and 101 entries held, finished is 100 and oldest 400: a mark of 380
    // gives 20 lost and starts at index 0, a mark of 450 gives none lost and starts at index 50.
    lost = (int64_t)mark < oldest ? (size_t)(oldest - (int64_t)mark) : 0;
    std::vector<ConsoleLine> out;
    for (int64_t i = std::max<int64_t>((int64_t)mark - oldest, 0); i < finished; ++i) {
        const TextBuffer::Line& line = lines[(size_t)i];
        // A std::string cannot be built from a null pointer, so a line without a channel gets an
        // empty name.
        out.push_back({line.text, line.channel ? line.channel : "", line.level});
    }
    return out;
}

std::vector<ConsoleLine> ConsoleCapture::LinesSince(size_t mark) const
{
    size_t lost = 0;
    std::vector<ConsoleLine> out = LinesSince(mark, lost);
    if (lost > 0)
        ADD_FAILURE() << lost << " console lines written after the mark were overwritten before they were read";
    return out;
}

} // namespace test
