/*
 * Text streamed into a console collects in the stream buffer's put area, and each flush hands it
 * to the process-wide console. That console splits it at line ends, stores it in the line ring,
 * and stamps and sends out each finished line. Level and channel are console state that ConsoleOut
 * sets before the text arrives.
 */
#include "core/console/ConsoleBase.h"

#include <cstdio>
#include <cstring>

#include "platform/os/OsDebugOutput.h"

static ConsoleBase* sConsole = nullptr;
static ConsoleEchoFilter sEchoFilter = nullptr;

ConsoleBase* GetConsole() { return sConsole; }
void SetConsole(ConsoleBase* console) { sConsole = console; }
void SetConsoleEchoFilter(ConsoleEchoFilter filter) { sEchoFilter = filter; }

ConsoleBase& ConsoleOut(int32_t level, const char* channel)
{
    if (ConsoleBase* c = sConsole) {
        c->mLevel = level;
        c->mChannel = channel;
        return *c;
    }
    // Never destroyed, so it can be written from static destructors.
    static ConsoleBase* sDropAll = [] {
        auto* c = new ConsoleBase;
        c->mbEnabled = false;
        // The generic operator<< does not test mbEnabled; the bad state makes its insertions fail.
        c->setstate(std::ios::badbit);
        return c;
    }();
    return *sDropAll;
}

ConsoleBase::ConsoleStreamBuf::ConsoleStreamBuf(ConsoleBase* console) : mpConsole(console)
{
    setp(mPutArea, mPutArea + kPutAreaSize);
}

void ConsoleBase::ConsoleStreamBuf::FlushPutArea()
{
    // Characters go to the current process-wide console.
    mpConsole = sConsole;
    if (mpConsole)
        mpConsole->PutChars(pbase(), int(pptr() - pbase()));
    setp(mPutArea, mPutArea + kPutAreaSize);
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::overflow(int_type c)
{
    FlushPutArea();
    // An eof argument asks only for the flush; a real character goes into the emptied area.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return 0;
}

int ConsoleBase::ConsoleStreamBuf::sync()
{
    FlushPutArea();
    return 0;
}

ConsoleBase::ConsoleBase() : std::ostream(nullptr), mStreamBuf(this), mName("Unnamed console")
{
    // The base started with a null buffer because mStreamBuf was not yet constructed; rdbuf also
    // clears the bad state this left.
    rdbuf(&mStreamBuf);
    // Flushes after each insertion, so text reaches the ring before a later ConsoleOut changes the
    // level.
    setf(std::ios::unitbuf);
    mLines.Init(kLineBufferSize);
}

ConsoleBase::~ConsoleBase()
{
    // The process-wide pointer never outlives the console it names.
    if (sConsole == this)
        sConsole = nullptr;
    rdbuf(nullptr);
}

ConsoleBase& ConsoleBase::operator<<(const char* text)
{
    if (mbEnabled && text)
        static_cast<std::ostream&>(*this) << text;
    return *this;
}

ConsoleBase& ConsoleBase::operator<<(String text)
{
    if (mbEnabled)
        static_cast<std::ostream&>(*this).write(text.data(), (std::streamsize)text.size());
    return *this;
}

void ConsoleBase::PutChar(char c)
{
    // Must run before the Put, which starts a new record and makes it current.
    if (c == '\n')
        EndLine();
    mLines.Put(c);
}

void ConsoleBase::PutChars(const char* text, int count)
{
    // Runs between line ends go to the ring whole.
    while (count > 0) {
        const char* end = static_cast<const char*>(std::memchr(text, '\n', (size_t)count));
        const int run = end ? int(end - text) : count;
        mLines.Put(text, run);
        if (!end)
            return;
        PutChar('\n');
        // For "ab\ncd", the first pass stores 2 characters, skips 3 and leaves a count of 2.
        text += run + 1;
        count -= run + 1;
    }
}

void ConsoleBase::EndLine()
{
    ++mLinesEnded;
    // A line built at several levels keeps the one set when it ends.
    mLines.StampCurrentLine(mLevel, mChannel);
    const char* text = mLines.GetCurrentText();
    if (mLevel <= mDebugThreshold) {
        os::OutputDebugText(text);
        os::OutputDebugText("\n");
    }
    if (mbEchoToStdout && (!sEchoFilter || sEchoFilter(mLevel, mChannel))) {
        std::fputs(text, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}
