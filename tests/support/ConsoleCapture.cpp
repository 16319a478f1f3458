#include "support/ConsoleCapture.h"

namespace test {

ConsoleCapture::ConsoleCapture()
{
    mConsole.mbEchoToStdout = false;
    SetConsole(&mConsole);
}

ConsoleCapture::~ConsoleCapture()
{
    if (GetConsole() == &mConsole)
        SetConsole(nullptr);
}

std::vector<TextBuffer::Line> ConsoleCapture::Lines() const { return mConsole.GetLineBuffer().GetLines(); }

std::vector<std::string> ConsoleCapture::Texts() const
{
    std::vector<std::string> out;
    auto lines = Lines();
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

// The mark is the record of the line being written, so that it still finds its place once the
// ring buffer is full and old lines drop out. A mark whose line dropped out answers every line;
// a mark older than a whole ring of text may meet its offset again in a later line.
size_t ConsoleCapture::Mark() const { return (size_t)mConsole.GetLineBuffer().GetCurrentOffset(); }

std::vector<ConsoleLine> ConsoleCapture::LinesSince(size_t mark) const
{
    std::vector<ConsoleLine> out;
    auto lines = Lines();
    size_t first = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if ((size_t)lines[i].offset == mark) {
            first = i;
            break;
        }
    for (size_t i = first; i + 1 < lines.size(); ++i)
        out.push_back({lines[i].text, lines[i].channel ? lines[i].channel : "", lines[i].level});
    return out;
}

} // namespace test
