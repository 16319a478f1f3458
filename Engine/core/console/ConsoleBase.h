#pragma once
// The engine console: an output stream whose characters feed a ring of recent lines. When a
// line ends it is stamped with the console's level and channel, sent to the debugger output
// when its level is within the threshold, and echoed to standard output.
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "core/console/TextBuffer.h"
#include "core/string/String.h"

class ConsoleBase : public std::ostream {
public:
    static constexpr int kPutAreaSize = 3712;
    static constexpr int kLineBufferSize = 2048;

    class ConsoleStreamBuf : public std::streambuf {
    public:
        explicit ConsoleStreamBuf(ConsoleBase* console);

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        void FlushPutArea();
        ConsoleBase* mpConsole;
        char mPutArea[kPutAreaSize];
    };

    ConsoleBase();
    ~ConsoleBase() override;
    ConsoleBase(const ConsoleBase&) = delete;
    ConsoleBase& operator=(const ConsoleBase&) = delete;

    ConsoleBase& operator<<(const char* text);
    ConsoleBase& operator<<(String text);
    ConsoleBase& operator<<(char* text) { return *this << static_cast<const char*>(text); }
    // Numbers and other values: standard formatting, with no enabled test of their own.
    template <class T>
    ConsoleBase& operator<<(const T& value)
    {
        static_cast<std::ostream&>(*this) << value;
        return *this;
    }
    ConsoleBase& operator<<(std::ostream& (*manip)(std::ostream&))
    {
        manip(*this);
        return *this;
    }

    // Puts one character into the console: a line end first ends the current line.
    void PutChar(char c);
    // Puts characters as PutChar would, one run between line ends at a time.
    void PutChars(const char* text, int count);

    TextBuffer& GetLineBuffer() { return mLines; }
    const TextBuffer& GetLineBuffer() const { return mLines; }
    // How many lines have ended since the console was made. The ring keeps only the newest of
    // them, so this count is what tells a line kept there from an older one at the same place.
    int64_t GetLinesEnded() const { return mLinesEnded; }

    ConsoleStreamBuf mStreamBuf;
    TextBuffer mLines;
    String mName;
    int32_t mDebugThreshold = 0;
    int32_t mLevel = 0;
    const char* mChannel = nullptr;
    bool mbEnabled = true;
    bool mbEchoToStdout = true;

private:
    void EndLine();

    int64_t mLinesEnded = 0;
};

// The process-wide console pointer: set by the engine's start-up right after the engine object
// is made, cleared when it goes away. Text written while it is null is dropped.
ConsoleBase* GetConsole();
void SetConsole(ConsoleBase* console);

// Console levels: a line reaches the debugger output when its level is at most the console's
// threshold (0 by default), so lower levels are the ones always seen.
constexpr int32_t kConsoleLevelMessage = 0;  // errors and messages meant to be read
constexpr int32_t kConsoleLevelNotice = 1;   // refusals, failed loads, folder changes
constexpr int32_t kConsoleLevelDetail = 2;   // loads, unloads, changed stored types

// Which finished lines every console echoes to standard output: all of them while no filter is
// set. A program may show fewer (GameApp shows only the game's own lines unless asked for the
// whole log); the line buffer and the debugger output still get every line.
using ConsoleEchoFilter = bool (*)(int32_t level, const char* channel);
void SetConsoleEchoFilter(ConsoleEchoFilter filter);

// Sets the level and channel of the process-wide console and answers it; while there is none,
// answers a console that drops everything.
ConsoleBase& ConsoleOut(int32_t level = kConsoleLevelMessage, const char* channel = nullptr);
