#include "core/console/TextBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/memory/EngineHeap.h"

// Field indexes of a record header.
enum { kLength = 0, kFlags = 1, kChannel = 2, kLevel = 3, kNextLink = 4 };

TextBuffer::~TextBuffer()
{
    EngineHeap::Free(mpStart);
}

void TextBuffer::Init(int size)
{
    EngineHeap::Free(mpStart);
    mpStart = static_cast<char*>(EngineHeap::Alloc((size_t)size));
    if (!mpStart) {
        // Without its area the buffer keeps nothing; every Put is then ignored.
        mpEnd = nullptr;
        mSize = 0;
        mCurrent = 0;
        return;
    }
    std::memset(mpStart, 0, (size_t)size);
    mpEnd = mpStart + size;
    mSize = size;
    mCurrent = 0;
    MakeEmptyRecord(0, 0);
    SetNext(0, kNone);
}

int32_t TextBuffer::Field(int record, int index) const
{
    int32_t v;
    std::memcpy(&v, mpStart + record + index * 4, 4);
    return v;
}

void TextBuffer::SetField(int record, int index, int32_t value)
{
    std::memcpy(mpStart + record + index * 4, &value, 4);
}

// Flags as given, length 1 and empty text; the next link is left as it was.
void TextBuffer::MakeEmptyRecord(int r, int32_t flags)
{
    SetField(r, kLength, 1);
    SetField(r, kFlags, flags);
    SetField(r, kChannel, 0);
    SetField(r, kLevel, 0);
    Text(r)[0] = 0;
}

void TextBuffer::Put(char c)
{
    if (!mpStart)
        return;
    if (c == '\n') {
        StartNewLine();
        return;
    }
    // A line that reaches the end of the area moves whole to its start. A line that already
    // starts there and still does not fit is cut: the character is dropped.
    if (Next(mCurrent) == kNone && End(mCurrent) >= mSize) {
        if (mCurrent == 0)
            return;
        int old = mCurrent;
        int32_t oldFlags = Field(old, kFlags);
        std::string copy(Text(old), (size_t)Length(old) - 1);
        SetField(old, kFlags, oldFlags | kFlagMovedToStart);
        mCurrent = 0;
        MakeEmptyRecord(0, oldFlags);
        Put(copy.data(), (int)copy.size());
        Put(c);
        return;
    }
    int next = Next(mCurrent);
    if (next != kNone && End(mCurrent) >= next)
        SetNext(mCurrent, Next(next));
    int32_t len = Length(mCurrent);
    char* text = Text(mCurrent);
    text[len - 1] = c;
    text[len] = 0;
    SetField(mCurrent, kLength, len + 1);
}

void TextBuffer::Put(const char* text, int count)
{
    while (count > 0 && mpStart) {
        // The characters that end before the next record (or the end of the area) and hold no
        // line end need none of the single character's cases: they are appended at once.
        const int next = Next(mCurrent);
        const int room = (next == kNone ? mSize : next) - End(mCurrent);
        int run = 0;
        while (run < room && run < count && text[run] != '\n')
            ++run;
        if (run == 0) {
            // A line that starts the area and fills it drops every character up to the next line
            // end (the single character's cut), all at once.
            if (mCurrent == 0 && next == kNone && End(mCurrent) >= mSize && *text != '\n') {
                const void* end = std::memchr(text, '\n', (size_t)count);
                const int cut = end ? int(static_cast<const char*>(end) - text) : count;
                text += cut;
                count -= cut;
                continue;
            }
            Put(*text);
            ++text;
            --count;
            continue;
        }
        const int32_t len = Length(mCurrent);
        char* at = Text(mCurrent) + len - 1;
        std::memcpy(at, text, (size_t)run);
        at[run] = 0;
        SetField(mCurrent, kLength, len + run);
        text += run;
        count -= run;
    }
}

void TextBuffer::StartNewLine()
{
    int end = End(mCurrent);
    int next = Next(mCurrent);
    if (end + kRoomForRecord > mSize || (next == kNone && end + kRoomForRecord == mSize)) {
        SetNext(mCurrent, kNone);
        mCurrent = 0;
        MakeEmptyRecord(0, 0);
        return;
    }
    if (next == kNone) {
        SetNext(mCurrent, end);
        mCurrent = end;
        MakeEmptyRecord(end, 0);
        SetNext(end, kNone);
        return;
    }
    // The new record needs its header and the terminator of its empty text before the next one.
    int following = next;
    if (end + kHeaderSize + 1 > next)
        following = Next(next);
    SetNext(mCurrent, end);
    mCurrent = end;
    MakeEmptyRecord(end, 0);
    SetNext(end, following);
}

void TextBuffer::StampCurrentLine(int32_t level, const char* channel)
{
    if (!mpStart)
        return;
    SetField(mCurrent, kLevel, level);
    SetField(mCurrent, kChannel, ChannelId(channel));
}

const char* TextBuffer::GetCurrentText() const
{
    return mpStart ? Text(mCurrent) : "";
}

TextBuffer::Line TextBuffer::GetLine(int offset) const
{
    Line l;
    l.offset = offset;
    l.mLength = Length(offset);
    l.flags = Field(offset, kFlags);
    l.channel = ChannelName(Field(offset, kChannel));
    l.level = Field(offset, kLevel);
    l.next = Next(offset);
    int32_t room = mSize - offset - kHeaderSize;
    int32_t length = l.mLength < 1 ? 1 : (l.mLength > room ? room : l.mLength);
    l.text.assign(Text(offset), (size_t)std::max(length - 1, 0));
    return l;
}

std::vector<TextBuffer::Line> TextBuffer::GetLines() const
{
    std::vector<Line> lines;
    if (!mpStart)
        return lines;
    int r = Next(mCurrent);
    bool wrapped = r != kNone;
    if (!wrapped)
        r = 0;
    // Each record is at least a header long, so the walk is bounded.
    for (int guard = 0; guard <= mSize / kHeaderSize + 1; ++guard) {
        if (r == mCurrent)
            break;
        lines.push_back(GetLine(r));
        int n = Next(r);
        r = (n == kNone) ? 0 : n;
    }
    lines.push_back(GetLine(mCurrent));
    return lines;
}

namespace {
std::mutex sChannelLock;
// Id 0 is no channel. The table keeps its own copy of each name, so a line's channel stays
// readable after the caller's text is gone; the table lives until the process ends.
std::vector<std::unique_ptr<char[]>>& ChannelTable()
{
    static auto* table = [] {
        auto* t = new std::vector<std::unique_ptr<char[]>>;
        t->emplace_back();
        return t;
    }();
    return *table;
}
} // namespace

int32_t TextBuffer::ChannelId(const char* channel)
{
    if (!channel)
        return 0;
    std::lock_guard<std::mutex> g(sChannelLock);
    auto& table = ChannelTable();
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i].get() == channel || std::strcmp(table[i].get(), channel) == 0)
            return (int32_t)i;
    const size_t length = std::strlen(channel);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), channel, length + 1);
    table.push_back(std::move(copy));
    return (int32_t)table.size() - 1;
}

const char* TextBuffer::ChannelName(int32_t id)
{
    std::lock_guard<std::mutex> g(sChannelLock);
    auto& table = ChannelTable();
    if (id <= 0 || (size_t)id >= table.size())
        return nullptr;
    return table[(size_t)id].get();
}
