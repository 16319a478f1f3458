#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/string/String.h"
#include "core/string/Symbol.h"

TEST(Symbol, IsCrc64EcmaOfCaseFoldedText)
{
    // The check value of CRC-64/ECMA-182 (direct form, start 0, no final xor).
    EXPECT_EQ(Symbol("123456789").GetCRC(), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(Symbol("Agent"), Symbol("agent"));
    EXPECT_EQ(Symbol("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), Symbol("abcdefghijklmnopqrstuvwxyz"));
    EXPECT_NE(Symbol("agent"), Symbol("agent "));
    EXPECT_EQ(Symbol(""), Symbol());
    EXPECT_EQ(Symbol("").GetCRC(), 0u);
    EXPECT_EQ(Symbol(String("Agent")), Symbol("agent"));
}

TEST(Symbol, OnlyAsciiLettersFold)
{
    // Characters next to the letter ranges and bytes above 0x7F hash as they are.
    const char* pairs[][2] = {{"@", "`"}, {"[", "{"}, {"\xC4", "\xE4"}, {"\x80", "\xA0"}};
    for (auto& p : pairs)
        EXPECT_NE(Symbol(p[0]), Symbol(p[1])) << p[0];
    // A high byte hashes by its unsigned value: the same as the table step for 0xC4.
    EXPECT_NE(Symbol("\xC4").GetCRC(), 0u);
}

TEST(Symbol, ConcatEqualsHashOfJoinedText)
{
    Symbol s("Properties\\");
    s.Concat("Modules\\module_agent.prop");
    EXPECT_EQ(s, Symbol("properties\\modules\\MODULE_AGENT.PROP"));
    EXPECT_EQ(Symbol::HashString(Symbol("ab").GetCRC(), "C"), Symbol("abc").GetCRC());
}

namespace {

// The CRC-64 of the definition, one bit at a time, after folding each byte on its own.
uint64_t BitwiseSymbolCrc(uint64_t crc, const std::string& text)
{
    for (unsigned char c : text) {
        if (c >= 'A' && c <= 'Z')
            c = (unsigned char)(c + 32);
        crc ^= uint64_t(c) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : (crc << 1);
    }
    return crc;
}

uint32_t BitwiseCrc32(uint32_t start, const std::vector<unsigned char>& bytes)
{
    uint32_t crc = ~start;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : (crc >> 1);
    }
    return ~crc;
}

// Bytes near the letter ranges and high bytes whose low seven bits are letters, which the
// word-wide folding must leave alone, mixed with letters of both cases and anything else.
unsigned char RandomNameByte(std::mt19937& rng)
{
    static const unsigned char kEdges[] = {'@', 'A', 'Z', '[', '`', 'a', 'z', '{', 0x7F, 0x80,
                                           0xC1, 0xDA, 0xDB, 0xE1, 0xFA, 0xFF, 0x01, '_', '\\'};
    switch (rng() % 4) {
    case 0: return kEdges[rng() % sizeof kEdges];
    case 1: return (unsigned char)('A' + rng() % 26);
    case 2: return (unsigned char)('a' + rng() % 26);
    default: return (unsigned char)(1 + rng() % 255);
    }
}

} // namespace

TEST(Symbol, HashMatchesTheBitwiseDefinitionForEveryLength)
{
    std::mt19937 rng(20240624);
    for (int round = 0; round < 8; ++round) {
        for (size_t length = 0; length <= 300; ++length) {
            std::string text;
            for (size_t i = 0; i < length; ++i)
                text += (char)RandomNameByte(rng);
            const uint64_t start = round == 0 ? 0 : (uint64_t(rng()) << 32 | rng());
            ASSERT_EQ(Symbol::HashString(start, text.c_str()), BitwiseSymbolCrc(start, text))
                << "length " << length << " round " << round;
            // Continuing after any split gives the hash of the whole, at every alignment.
            const size_t split = length ? rng() % (length + 1) : 0;
            Symbol s(text.substr(0, split).c_str());
            s.Concat(text.c_str() + split);
            ASSERT_EQ(s.GetCRC(), BitwiseSymbolCrc(0, text)) << "length " << length;
        }
    }
}

TEST(Crc32, MatchesTheBitwiseDefinitionForEveryLength)
{
    std::mt19937 rng(7);
    for (size_t length = 0; length <= 300; ++length) {
        std::vector<unsigned char> bytes(length);
        for (unsigned char& b : bytes)
            b = (unsigned char)rng();
        const uint32_t start = length % 3 == 0 ? 0 : (uint32_t)rng();
        ASSERT_EQ(ComputeCRC32(start, bytes.data(), (uint32_t)length), BitwiseCrc32(start, bytes))
            << "length " << length;
    }
}

TEST(Symbol, OrdersByUnsignedCrc)
{
    Symbol a = Symbol::FromCrc(1), b = Symbol::FromCrc(0x8000000000000000ull);
    EXPECT_LT(a, b);
    EXPECT_FALSE(b < a);
}

TEST(Crc32, StandardCheckValueAndContinuation)
{
    const char* text = "123456789";
    EXPECT_EQ(ComputeCRC32(0, text, 9), 0xCBF43926u);
    for (uint32_t split = 0; split <= 9; ++split) {
        uint32_t first = ComputeCRC32(0, text, split);
        EXPECT_EQ(ComputeCRC32(first, text + split, 9 - split), 0xCBF43926u) << split;
    }
    EXPECT_EQ(ComputeCRC32(0x12345678u, nullptr, 10), 0u);
    EXPECT_EQ(ComputeCRC32(0, text, 0), 0u);
}
