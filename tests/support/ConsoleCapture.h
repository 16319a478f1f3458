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

    // Every retained line, oldest first, including the one being written.
    std::vector<TextBuffer::Line> Lines() const;
    // The texts of the finished, non-empty lines.
    std::vector<std::string> Texts() const;
    // The last finished line (empty when there is none).
    std::string LastLine() const;
    TextBuffer::Line LastLineRecord() const;

    // A mark before the line being written; LinesSince answers the lines finished after it.
    size_t Mark() const;
    std::vector<ConsoleLine> LinesSince(size_t mark) const;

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
