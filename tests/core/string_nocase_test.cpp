// Hashing and comparing with letter case ignored: the same answers as comparing the strings'
// lower-cased copies, for every length the word-wise reads treat differently.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "core/string/NoCaseHash.h"
#include "core/string/String.h"

namespace {

std::string_view View(const String& s) { return std::string_view(s.data(), s.size()); }

// Bytes that sit at the edges of the ASCII letters, and bytes above 0x7F whose low seven bits
// are letters (the case map leaves those alone).
const char kAlphabet[] = {'A', 'Z', 'a', 'z', '@', '[', '`', '{', '0', ' ', '\0',
                          char(0xC1), char(0xDA), char(0xE1), char(0xFA), char(0x80), char(0xFF)};

} // namespace

TEST(NoCase, AgreesWithTheLowerCasedCopiesAtEveryLength)
{
    std::mt19937 random(11);
    for (size_t length = 0; length <= 40; ++length) {
        for (int round = 0; round < 200; ++round) {
            String a(length, ' ');
            String b(length, ' ');
            for (size_t i = 0; i < length; ++i) {
                a[i] = kAlphabet[random() % sizeof(kAlphabet)];
                // Mostly the same byte in the other case, sometimes another byte.
                b[i] = random() % 8 == 0 ? kAlphabet[random() % sizeof(kAlphabet)]
                                         : (random() % 2 ? AsciiToUpper(a[i]) : AsciiToLower(a[i]));
            }
            const bool same = a.LowerCaseCopy() == b.LowerCaseCopy();
            ASSERT_EQ(NoCase::Equal(View(a), View(b)), same) << "length " << length;
            if (same) {
                ASSERT_EQ(NoCase::Hash(View(a)), NoCase::Hash(View(b))) << "length " << length;
            }
        }
    }
}

TEST(NoCase, LengthAndBytesAboveAsciiCount)
{
    EXPECT_FALSE(NoCase::Equal("abc", "abcd"));
    EXPECT_FALSE(NoCase::Equal(std::string_view("a\0", 2), "a"));
    EXPECT_NE(NoCase::Hash(std::string_view("a\0", 2)), NoCase::Hash("a"));
    // 0xC1 is not a capital A, 0xE1 not a small one.
    EXPECT_FALSE(NoCase::Equal("\xC1", "\xE1"));
    EXPECT_FALSE(NoCase::Equal("\xC1", "a"));
    EXPECT_TRUE(NoCase::Equal("", ""));
    EXPECT_TRUE(NoCase::Equal("Harbor_Crate_Number_17", "hARBOR_cRATE_nUMBER_17"));
}
