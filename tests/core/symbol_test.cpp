#include <gtest/gtest.h>

#include <cstring>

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
