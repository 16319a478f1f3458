#include "core/string/Symbol.h"

#include <zlib.h>

#include <array>
#include <bit>
#include <cstring>

#include "core/string/String.h"

namespace {

// CRC-64/ECMA-182 in its direct form, sixteen bytes per step ("slicing by 16"). Table 0 is the
// standard table: entry i is the CRC of byte i shifted into the top of a zero register. Table k
// gives the effect of a byte that still has k zero bytes to pass through the register after it,
// so the bytes of a step, once combined with the register, come out through independent
// look-ups instead of a chain of one step per byte.
using Crc64Tables = std::array<std::array<uint64_t, 256>, 16>;

constexpr Crc64Tables MakeCrc64Tables()
{
    Crc64Tables t{};
    constexpr uint64_t kPoly = 0x42F0E1EBA9EA3693ull;
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t crc = i << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000000000000000ull) ? (crc << 1) ^ kPoly : (crc << 1);
        t[0][i] = crc;
    }
    for (size_t k = 1; k < 16; ++k)
        for (size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

constexpr Crc64Tables kCrc64 = MakeCrc64Tables();

inline uint64_t Crc64Step(uint64_t crc, unsigned char b)
{
    return (crc << 8) ^ kCrc64[0][(unsigned)((crc >> 56) ^ b) & 0xFF];
}

inline unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

// Folds A to Z to lower case in all eight bytes of a word at once, without branches: a byte gets
// 0x20 added when it is below 0x80 and its value lies in 'A'..'Z'. The additions on the low seven
// bits of each byte never carry into the next byte.
inline uint64_t FoldAsciiWord(uint64_t w)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low7 = w & ~kHigh;
    const uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');   // top bit set when >= 'A'
    const uint64_t aboveZ = low7 + kOnes * (0x7F - 'Z');     // top bit set when > 'Z'
    const uint64_t upper = atLeastA & ~aboveZ & ~w & kHigh;  // and the byte itself is ASCII
    return w | (upper >> 2);                                 // 0x80 >> 2 == 0x20
}

// The eight bytes at p as one word with the first byte lowest, whatever the machine's order.
inline uint64_t LoadLittleEndian(const unsigned char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The register with its top byte lowest, to line up with a word from LoadLittleEndian.
inline uint64_t Reversed(uint64_t crc) { return __builtin_bswap64(crc); }

// The eight bytes of w, lowest first, each followed by `zeros` zero bytes plus the bytes after
// it in w.
template <int zeros>
inline uint64_t SliceWord(uint64_t w)
{
    return kCrc64[zeros + 7][w & 0xFF] ^ kCrc64[zeros + 6][(w >> 8) & 0xFF] ^
           kCrc64[zeros + 5][(w >> 16) & 0xFF] ^ kCrc64[zeros + 4][(w >> 24) & 0xFF] ^
           kCrc64[zeros + 3][(w >> 32) & 0xFF] ^ kCrc64[zeros + 2][(w >> 40) & 0xFF] ^
           kCrc64[zeros + 1][(w >> 48) & 0xFF] ^ kCrc64[zeros][w >> 56];
}

} // namespace

Symbol::Symbol(const String& text) : mCrc64(HashString(0, text.c_str())) {}

uint64_t Symbol::HashString(uint64_t start, const char* text)
{
    uint64_t crc = start;
    if (!text)
        return crc;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = std::strlen(text);
    for (; n >= 16; p += 16, n -= 16) {
        // The second word does not depend on the register: its look-ups run alongside.
        const uint64_t a = Reversed(crc) ^ FoldAsciiWord(LoadLittleEndian(p));
        const uint64_t b = FoldAsciiWord(LoadLittleEndian(p + 8));
        crc = SliceWord<8>(a) ^ SliceWord<0>(b);
    }
    if (n >= 8) {
        crc = SliceWord<0>(Reversed(crc) ^ FoldAsciiWord(LoadLittleEndian(p)));
        p += 8;
        n -= 8;
    }
    for (; n > 0; ++p, --n)
        crc = Crc64Step(crc, FoldAscii(*p));
    return crc;
}

// zlib's CRC-32 is the same reflected CRC with the same continuation rule: the start value is
// the previous result, 0 for a new CRC.
uint32_t ComputeCRC32(uint32_t startCrc, const void* buffer, uint32_t length)
{
    if (!buffer)
        return 0;
    return (uint32_t)crc32(startCrc, static_cast<const Bytef*>(buffer), length);
}
