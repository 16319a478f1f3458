#include "core/string/Symbol.h"

#include <array>

#include "core/string/String.h"

namespace {

constexpr std::array<uint64_t, 256> MakeCrc64Table()
{
    std::array<uint64_t, 256> table{};
    constexpr uint64_t kPoly = 0x42F0E1EBA9EA3693ull;
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t crc = i << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000000000000000ull) ? (crc << 1) ^ kPoly : (crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : (crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint64_t, 256> kCrc64Table = MakeCrc64Table();
constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

inline uint64_t Crc64Step(uint64_t crc, unsigned char b)
{
    return (crc << 8) ^ kCrc64Table[(unsigned)((crc >> 56) ^ b) & 0xFF];
}

inline unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

} // namespace

Symbol::Symbol(const String& text) : mCrc64(HashString(0, text.c_str())) {}

uint64_t Symbol::HashString(uint64_t start, const char* text)
{
    uint64_t crc = start;
    if (!text)
        return crc;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        crc = Crc64Step(crc, FoldAscii(*p));
    return crc;
}

uint32_t ComputeCRC32(uint32_t startCrc, const void* buffer, uint32_t length)
{
    if (!buffer)
        return 0;
    uint32_t crc = ~startCrc;
    const auto* p = static_cast<const unsigned char*>(buffer);
    for (uint32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kCrc32Table[(crc ^ p[i]) & 0xFF];
    return ~crc;
}
