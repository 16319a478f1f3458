#pragma once
// A test console: made the process-wide console for the test's lifetime, not echoed to standard
// output, and read back line by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console/ConsoleBase.h"

namespace test {

// A finished console line as tests compare it.
struct ConsoleLine {
    std::string text;
    std::string channel;  // empty for none
    int level = 0;
};

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();

    // Every retained line, oldest first, including the one being written. A line that reached
    // the end of the ring moved whole to its start and left a stale copy behind: the copies are
    // left out.
    std::vector<TextBuffer::Line> Lines() const;
    // The texts of the finished, non-empty lines.
    std::vector<std::string> Texts() const;
    // The last finished line (empty when there is none).
    std::string LastLine() const;
    TextBuffer::Line LastLineRecord() const;

    // A mark before the line being written: the number of lines ended so far, so that it names
    // one place in the log however often the ring has turned.
    size_t Mark() const;
    // The lines finished after the mark that the ring still holds, oldest first. When the ring
    // has overwritten some of them (or a test cleared it after the mark) the answer cannot be
    // the whole log since the mark: the check fails, naming how many lines were lost. The second
    // form answers their number instead and leaves the check to the caller.
    std::vector<ConsoleLine> LinesSince(size_t mark) const;
    std::vector<ConsoleLine> LinesSince(size_t mark, size_t& lost) const;

    ConsoleBase mConsole;
};

// A fixture whose tests log into a ConsoleCapture.
class ConsoleTest : public ::testing::Test {
protected:
    std::vector<std::string> Texts() const { return mCapture.Texts(); }
    std::string LastLine() const { return mCapture.LastLine(); }
    ConsoleCapture mCapture;
};

} // namespace test
