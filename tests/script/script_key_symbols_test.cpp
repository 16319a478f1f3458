// The Symbols of script key strings: each answer is the Symbol of the text, whatever the slot
// last held at that address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/ScriptKeySymbols.h"

namespace {

Symbol Get(const std::string& text) { return ScriptKeySymbols::Get(text.c_str(), text.size()); }

TEST(ScriptKeySymbolsTest, AnswersTheSymbolOfTheText)
{
    const std::string texts[] = {"Count", "count", "a", "abcd", "abcdefg", "abcdefgh", "abcdefghi",
                                 "sixteen_letters_", std::string(51, 'k'), std::string(52, 'k'), std::string(300, 'z')};
    for (const std::string& text : texts) {
        EXPECT_EQ(Get(text), Symbol(text.c_str())) << text;
        EXPECT_EQ(Get(text), Symbol(text.c_str())) << text << " (again)";
    }
    // A zero byte ends the hashed text, as in a Symbol made from the text.
    const std::string withZero("ab\0cd", 5);
    EXPECT_EQ(Get(withZero), Symbol("ab"));
}

// A string collected and another made at its address: the slot's copy of the text tells them
// apart, in the first, the middle and the last word of the text.
TEST(ScriptKeySymbolsTest, ATextAtAReusedAddressGetsItsOwnSymbol)
{
    const char* const pairs[][2] = {{"Count", "Speed"},
                                    {"abc", "abd"},
                                    {"Mood_Anger", "Mood_Angex"},
                                    {"LongerKeyName_01", "LongerKeyName_02"},
                                    {"xLongerKeyName_0", "yLongerKeyName_0"},
                                    {"Key_with_24_characters_x", "Kex_with_24_characters_x"},
                                    {"Key_with_24_characters_x", "Key_with_2x_characters_x"},
                                    {"Key_with_24_characters_x", "Key_with_24_characters_y"}};
    for (const auto& pair : pairs) {
        char buffer[64] = {};
        std::strcpy(buffer, pair[0]);
        EXPECT_EQ(ScriptKeySymbols::Get(buffer, std::strlen(buffer)), Symbol(pair[0]));
        std::strcpy(buffer, pair[1]);
        EXPECT_EQ(ScriptKeySymbols::Get(buffer, std::strlen(buffer)), Symbol(pair[1])) << pair[1];
        // The slot now answers for the second text.
        EXPECT_EQ(ScriptKeySymbols::Get(buffer, std::strlen(buffer)), Symbol(pair[1]));
    }
    // A shorter text at the same address, its first bytes those of the longer one.
    char buffer[16] = "Counter";
    EXPECT_EQ(ScriptKeySymbols::Get(buffer, 7), Symbol("Counter"));
    buffer[5] = '\0';
    EXPECT_EQ(ScriptKeySymbols::Get(buffer, 5), Symbol("Count"));
}

} // namespace
