#pragma once
// A ring of the most recent console lines in a fixed byte area. Each record is a 20-byte header
// (length with terminator, flags, channel, level, next record) followed by its text. Writing
// continues after the newest line and overwrites the oldest records one by one; a line that
// reaches the end of the area moves whole to its start.
#include <cstdint>
#include <string>
#include <vector>

class TextBuffer {
public:
    static constexpr int kHeaderSize = 20;
    static constexpr int kRoomForRecord = 24;
    static constexpr int32_t kFlagMovedToStart = 0x1000;
    static constexpr int kNone = -1;

    struct Line {
        int offset;           // position of the record in the area
        int32_t mLength;      // bytes of text including the terminator
        int32_t flags;
        const char* channel;
        int32_t level;
        int next;             // offset of the next record, or kNone
        std::string text;
    };

    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void Init(int size);
    void Put(char c);
    // The same as putting the characters one by one.
    void Put(const char* text, int count);
    void StampCurrentLine(int32_t level, const char* channel);

    int GetSize() const { return mSize; }
    int GetCurrentOffset() const { return mCurrent; }
    const char* GetCurrentText() const;
    Line GetLine(int offset) const;
    // Retained lines from the oldest to the current one.
    std::vector<Line> GetLines() const;

    // Channels are kept in the records as small ids of a process-wide table that holds its own
    // copy of each name; ChannelName answers that copy, valid until the process ends.
    static int32_t ChannelId(const char* channel);
    static const char* ChannelName(int32_t id);

private:
    int32_t Field(int record, int index) const;
    void SetField(int record, int index, int32_t value);
    int32_t Length(int r) const { return Field(r, 0); }
    int Next(int r) const { return Field(r, 4) - 1; }
    void SetNext(int r, int next) { SetField(r, 4, next + 1); }
    char* Text(int r) const { return mpStart + r + kHeaderSize; }
    int End(int r) const { return r + kHeaderSize + Length(r); }
    void MakeEmptyRecord(int r, int32_t flags);
    void StartNewLine();

    char* mpStart = nullptr;
    char* mpEnd = nullptr;
    int mSize = 0;
    int mCurrent = 0;
};
