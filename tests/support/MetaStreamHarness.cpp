/*
 * Writes and reads meta streams in memory, and holds small helpers that put and get stored values
 * by hand. WriteStream gives a finished file, StreamBody cuts the header off an unblocked one, and
 * OpenForRead takes such bytes back into a stream.
 */
#include "support/MetaStreamHarness.h"

#include "resources/files/MetaStreamMemory.h"

namespace test {

FileMemory* MakeMemoryFile(const std::vector<uint8_t>& bytes)
{
    auto* f = new FileMemory;
    if (!bytes.empty())
        f->Write(bytes.data(), (int)bytes.size());
    // Writing leaves the position at the end, so it is moved back for the first read.
    f->Seek(0, 0);
    return f;
}

std::vector<uint8_t> WriteStream(const std::function<void(MetaStream&)>& writeBody, bool blocked)
{
    std::vector<uint8_t> out;
    MetaStreamMemory::Write(
        [&](MetaStream& s) {
            writeBody(s);
            return true;
        },
        out, blocked);
    return out;
}

void PutWord(MetaStream& s, uint32_t value)
{
    // Shifts fix the byte order whatever the host's is: 0x11223344 is stored as 44 33 22 11.
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    s.WriteData(b, 4);
}

void PutText(MetaStream& s, const std::string& text)
{
    PutWord(s, (uint32_t)text.size());
    s.WriteData(text.data(), (uint32_t)text.size());
}

void PutSymbol(MetaStream& s, Symbol symbol)
{
    PutWord(s, (uint32_t)symbol.mCrc64);
    PutWord(s, (uint32_t)(symbol.mCrc64 >> 32));
    // This zero word is the length of the empty debug string.
    PutWord(s, 0);
}

uint32_t GetWord(MetaStream& s)
{
    uint8_t b[4] = {};
    s.ReadData(b, 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

std::string GetText(MetaStream& s)
{
    uint32_t length = GetWord(s);
    // Checked before the string is allocated, so a damaged length can't ask for a huge buffer.
    if (length > s.GetRemainingBytes())
        return std::string();
    std::string text(length, '\0');
    s.ReadData(text.data(), length);
    return text;
}

std::vector<uint8_t> StreamBody(const std::vector<uint8_t>& file)
{
    if (file.size() < 8)
        return {};
    uint32_t count = (uint32_t)file[4] | ((uint32_t)file[5] << 8) | ((uint32_t)file[6] << 16) | ((uint32_t)file[7] << 24);
    // Each type entry takes 12 bytes after the 8-byte start: with 3 types the body begins at 8 +
    // 36 = 44.
    size_t start = 8 + (size_t)count * 12;
    if (start > file.size())
        return {};
    return std::vector<uint8_t>(file.begin() + (long)start, file.end());
}

bool OpenForRead(MetaStream& stream, const std::vector<uint8_t>& bytes)
{
    stream.mMode = eMetaStream_Read;
    stream.mpFile = MakeMemoryFile(bytes);
    return stream.ReadHeader(0);
}

} // namespace test
