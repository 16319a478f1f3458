#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/Tokenize.h"

namespace {
std::vector<std::string> Words(const DCArray<String>& words)
{
    std::vector<std::string> out;
    for (const String& w : words)
        out.emplace_back(w.c_str(), w.size());
    return out;
}
} // namespace

TEST(Tokenize, SplitsAtBlanksAndHonoursQuotes)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"LoadScript \"my file.lua\" 'x y' z", {"LoadScript", "my file.lua", "x y", "z"}},
        {"", {}},
        {" \t\r\n  ", {}},
        {"  one\ttwo\r\nthree  ", {"one", "two", "three"}},
        // Double quotes keep an empty word, single quotes drop it.
        {"a \"   \" b", {"a", "", "b"}},
        {"a '   ' b", {"a", "b"}},
        {"\"\"", {""}},
        {"''", {}},
        // Quoted words are trimmed and end at the closing quote.
        {"\"  x y  \"z", {"x y", "z"}},
        {"'it'\"s\"", {"it", "s"}},
        // An unmatched quote makes the rest, quote included, the last word.
        {"run \"my file.lua x", {"run", "\"my file.lua x"}},
        {"run 'a b  ", {"run", "'a b"}},
        {"\"", {"\""}},
        // A quote inside a word is an ordinary character.
        {"ab\"c d\"", {"ab\"c", "d\""}},
        {"a 'b \"c' d\"", {"a", "b \"c", "d\""}},
    };
    for (const Case& c : cases) {
        DCArray<String> words;
        Tokenize(c.text, words);
        EXPECT_EQ(Words(words), c.words) << "text: " << c.text;
    }
}

TEST(Tokenize, AppendsToTheWordsAlreadyThere)
{
    DCArray<String> words;
    words.Add("first");
    Tokenize("  ", words);
    Tokenize("second 'third'", words);
    EXPECT_EQ(Words(words), (std::vector<std::string>{"first", "second", "third"}));
}
