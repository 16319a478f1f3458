/*
 * Tests String from where its characters are stored to its text operations. Short text sits inside
 * the object, and longer text takes a block from pools sorted by size. Many cases are tables of
 * input and expected output run through one loop. Operations that edit in place are called on a
 * named String which is then compared, while others, such as FileName, return their result. The
 * ReplaceAll cases also capture the console, because a replacement that never ends is reported
 * there.
 */
#include <gtest/gtest.h>

#include "core/string/String.h"
#include "support/ConsoleCapture.h"

TEST(StringAllocator, BuffersComeFromThePoolsBySize)
{
    String s("123456789012345");
    EXPECT_EQ(s.capacity(), 15u);
    const char* inlineData = s.data();
    // The characters must lie between the start of s and the byte just past it, which shows that
    // 15 of them need no outside buffer.
    EXPECT_GE(inlineData, reinterpret_cast<const char*>(&s));
    EXPECT_LT(inlineData, reinterpret_cast<const char*>(&s + 1));
    // The 16th character no longer fits inside the object. With the terminator the text needs 17
    // bytes, so the block comes from the 32-byte pool, which holds at most 31 characters.
    s += 'x';
    EXPECT_TRUE(StringAllocator::GetPool32().Owns(s.data()));
    EXPECT_GE(s.capacity(), 16u);
    EXPECT_LE(s.capacity(), 31u);
    s.clear();
    s.shrink_to_fit();
    EXPECT_EQ(s.capacity(), 15u);

    StringAllocator a;
    // Each request goes to the smallest pool whose blocks can hold it: 32 bytes still fit the
    // first pool, 33 move on to the 64-byte one. Pool 0 stands for a block that none of the pools
    // owns, as for 1025 bytes.
    struct Case { size_t n; int pool; } cases[] = {
        {1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}, {200, 256}, {512, 512}, {513, 1024}, {1024, 1024}, {1025, 0}};
    for (const Case& c : cases) {
        char* p = a.allocate(c.n);
        bool owned[] = {StringAllocator::GetPool32().Owns(p), StringAllocator::GetPool64().Owns(p),
                        StringAllocator::GetPool128().Owns(p), StringAllocator::GetPool256().Owns(p),
                        StringAllocator::GetPool512().Owns(p), StringAllocator::GetPool1024().Owns(p)};
        int which = 0;
        int sizes[] = {32, 64, 128, 256, 512, 1024};
        for (int i = 0; i < 6; ++i)
            if (owned[i])
                which = sizes[i];
        EXPECT_EQ(which, c.pool) << c.n;
        // An allocator has to be given the same size on release as on allocation.
        a.deallocate(p, c.n);
    }
}

TEST(String, ConstructionAndComparison)
{
    // The cast makes this a null text pointer, which gives an empty string.
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).empty());
    EXPECT_EQ(String(-42), "-42");
    // The largest 32-bit unsigned value; treated as a signed int it would print as -1.
    EXPECT_EQ(String(4294967295u), "4294967295");
    // A literal 0 could also convert to a null pointer. The number has to win, giving "0" and not
    // an empty string.
    EXPECT_EQ(String(0), "0");
    EXPECT_EQ(String("ab") + "c", "abc");
    EXPECT_EQ("a" + String("bc"), "abc");
    EXPECT_EQ(String("a") + String("bc"), "abc");
    // Byte-wise unsigned ordering, shorter first on a common prefix.
    EXPECT_LT(String("ab"), String("abc"));
    EXPECT_LT(String("Z"), String("a"));
    // As an unsigned byte 0xE4 is 228 and sorts after 'a', which is 97; as a signed one it would
    // be -28 and sort before it.
    EXPECT_LT(String("a"), String("\xE4"));
    EXPECT_TRUE(GetEmptyString().empty());
}

TEST(String, StartsAndEndsWith)
{
    // An empty argument matches at both ends, even of an empty text. An argument longer than the
    // text matches at neither, though "xab" does end in the whole of "ab".
    struct Case { const char* text; const char* arg; bool starts; bool ends; } cases[] = {
        {"ab", "xab", false, false}, {"ab", "", true, true},  {"", "", true, true},
        {"hello", "he", true, false}, {"hello", "lo", false, true}, {"abab", "ab", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).StartsWith(c.arg), c.starts) << c.text << " / " << c.arg;
        EXPECT_EQ(String(c.text).EndsWith(c.arg), c.ends) << c.text << " / " << c.arg;
    }
    EXPECT_TRUE(String("Hello World").ContainsNoCase("WORLD"));
    EXPECT_FALSE(String("Hello World").Contains("WORLD"));
    EXPECT_TRUE(String("ABC").EqualsNoCase("abc"));
    // The two bytes differ only in the bit that separates upper from lower case in ASCII, but lie
    // outside its letters, so they are not folded.
    EXPECT_FALSE(String("\xC4").EqualsNoCase("\xE4"));
}

TEST(String, MatchSearchMask)
{
    // The mask is the String and the name is the argument. A star stands for any run, even an
    // empty one, a question mark for exactly one character, and letter case is ignored. The whole
    // name has to be covered: "a*bc" finds "bc" early in "abcbd" but fails, because the name ends
    // in "bd".
    struct Case { const char* mask; const char* name; bool match; } cases[] = {
        {"*.lua", "Boot.LUA", true}, {"a?c", "abc", true},     {"a?c", "a.c", false},
        {"*", "", true},             {"ab", "a", false},        {"a", "ab", false},
        {"*_*.prop", "module_agent.prop", true}, {"*.prop", "x.props", false},
        {"**a", "bba", true},        {"", "", true},            {"", "x", false},
        {"A*B", "axxb", true},       {"a*b*c", "abxbc", true},  {"a*bc", "abcbd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.mask).MatchSearchMask(c.name), c.match) << c.mask << " ~ " << c.name;
}

TEST(String, CaseOperationsAndCrc)
{
    // The hex escape ends at z because z is no hex digit; a letter from a to f there would be read
    // as part of it.
    String s("AbC\xC4z");
    s.ToLower();
    EXPECT_EQ(s, "abc\xC4z");
    s.ToUpper();
    EXPECT_EQ(s, "ABC\xC4Z");
    String orig("MiXed");
    EXPECT_EQ(orig.LowerCaseCopy(), "mixed");
    EXPECT_EQ(orig, "MiXed");

    // False ignores letter case, so both spellings give one value; true takes the bytes as they
    // are.
    EXPECT_EQ(String("ABC").CRC32(false), String("abc").CRC32(true));
    EXPECT_NE(String("ABC").CRC32(true), String("abc").CRC32(true));
    EXPECT_EQ(String("").CRC32(true), 0u);
    EXPECT_EQ(String("123456789").CRC32(true), 0xCBF43926u);
}

TEST(String, TrimmingAndRemoval)
{
    struct Case { const char* in; const char* out; } trims[] = {
        {"  \t\r\n ", ""}, {"", ""}, {"\t a b \n", "a b"}, {"x", "x"}};
    for (const Case& c : trims) {
        String s(c.in);
        s.Trim();
        EXPECT_EQ(s, c.out) << '"' << c.in << '"';
    }
    String n("line\r\n\n");
    n.RemoveTrailingNewlines();
    EXPECT_EQ(n, "line");
    // Nothing but line ends: the removal has to stop when the string is empty.
    String onlyNewlines("\r\n");
    onlyNewlines.RemoveTrailingNewlines();
    EXPECT_EQ(onlyNewlines, "");

    String sp(" a b  c ");
    sp.RemoveSpaces();
    EXPECT_EQ(sp, "abc");
    String rc("a-b_c-d");
    rc.RemoveCharacters("-_");
    EXPECT_EQ(rc, "abcd");
    String bad("a:b\"c<d>e f*g?h\\i/j|k");
    bad.RemoveInvalidFileNameChars();
    // Slashes of both kinds stay, so a path keeps its separators, while the space inside "e f" is
    // removed.
    EXPECT_EQ(bad, "abcdefgh\\i/j|k");
}

TEST(String, RemoveDelimitedText)
{
    // With absorb, the spaces around a removed span shrink to one: the four in "x  {a}  y" leave
    // "x y". In the row with a full stop before the span both spaces stay. Without absorb only the
    // span itself goes.
    struct Case { const char* in; bool absorb; const char* out; } cases[] = {
        {"Hello {smile} world", true, "Hello world"},
        {"End. {x} Next", true, "End.  Next"},
        {"Hello {smile} world", false, "Hello  world"},
        {"a } b { c", true, "a } b { c"},  // closing delimiter first: nothing removed
        {"{a}{b}c", true, "c"},
        {"x  {a}  y", true, "x y"},
        {"no spans", true, "no spans"},
    };
    for (const Case& c : cases) {
        String s(c.in);
        s.RemoveDelimitedText("{", "}", c.absorb);
        EXPECT_EQ(s, c.out) << c.in;
    }
    String b("[laugh] ok");
    b.RemoveDelimitedText("[", "]", true);
    EXPECT_EQ(b, " ok"); // no space before the span, so the one after it stays
}

TEST(String, ReplaceAllSearchesAgainFromTheStart)
{
    // Replacing "ab" by "bbb" in "aab" gives "abbb", whose start is a new "ab", and then "bbbbb",
    // where none is left. An empty search text leaves the string unchanged.
    struct Case { const char* in; const char* find; const char* rep; const char* out; } cases[] = {
        {"a\r\r\nb", "\r\n", "\n", "a\nb"},  // line-end normalisation leaves one line end
        {"aabb", "ab", "", ""},                // each removal makes the next occurrence
        {"aab", "ab", "bbb", "bbbbb"},         // grows, then ends
        {"a.b.c", ".", "\\", "a\\b\\c"},
        {"%s and %s", "%s", "", " and "},
        {"abc", "", "z", "abc"},
        {"abc", "d", "z", "abc"},
        // A replacement that holds the searched text: the search goes on after the inserted text.
        {"aaa", "a", "aa", "aaaaaa"},
        {"x", "x", "yxy", "yxy"},
        {"abc", "b", "b", "abc"},
        {"a\nb\n", "\n", "\r\n", "a\r\nb\r\n"},
    };
    test::ConsoleCapture capture;
    for (const Case& c : cases) {
        String s(c.in);
        s.ReplaceAll(c.find, c.rep);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // None of the rows may set off the report about endless growth, not even those that grow for a
    // while.
    EXPECT_TRUE(capture.Texts().empty());
}

TEST(String, ReplaceAllStopsATextThatKeepsGrowing)
{
    // "ab" -> "bbaa" never holds "ab", yet every replacement makes a new one after it.
    test::ConsoleCapture capture;
    // Each step adds two characters and leaves another "ab": "aab", "abbaa", "bbaabaa",
    // "bbabbaaaa" and so on.
    String s("aab");
    s.ReplaceAll("ab", "bbaa");
    EXPECT_GT(s.size(), 1000u);
    EXPECT_LT(s.size(), 1u << 20);
    // Stops the test if there is no single report, since the next check reads the last line.
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.LastLine(), "String::ReplaceAll: the replacements keep making new occurrences; stopped at " +
                                      std::to_string(s.size()) + " characters.");
}

TEST(String, PathOperations)
{
    EXPECT_EQ(String("a/b\\c.txt").FileName(), "c.txt");
    EXPECT_EQ(String("a\\b/c.txt").FileName(), "b/c.txt"); // the last backslash wins over '/'
    EXPECT_EQ(String("a/b/c").FileName(), "c");
    EXPECT_EQ(String("name").FileName(), "name");
    // The path keeps its final separator, so path and file name joined give the original text; a
    // bare name has an empty path.
    EXPECT_EQ(String("dir\\sub\\file").FilePath(), "dir\\sub\\");
    EXPECT_EQ(String("dir/file").FilePath(), "dir/");
    EXPECT_EQ(String("file").FilePath(), "");
    EXPECT_EQ(String("a.b.lua").Extension(), "lua");
    EXPECT_EQ(String("noext").Extension(), "");

    // Only the part after the last dot counts as the extension.
    String r("scene.prop.bak");
    r.RemoveExtension();
    EXPECT_EQ(r, "scene.prop");
    String n("noext");
    n.RemoveExtension();
    EXPECT_EQ(n, "noext");

    String t("tex.png");
    t.SetExtension("dds");
    EXPECT_EQ(t, "tex.dds");
    String u("tex");
    u.SetExtension("dds");
    EXPECT_EQ(u, "tex.dds");
    String v("tex.png");
    // Null acts as an empty extension: "png" goes, but the dot stays.
    v.SetExtension(nullptr);
    EXPECT_EQ(v, "tex.");

    // The same string goes through the next steps in turn: two slashes become two backslashes, and
    // escaping then doubles each, making four.
    String p("a/b/c");
    p.ForwardSlashesToBackslashes();
    EXPECT_EQ(p, "a\\b\\c");
    EXPECT_TRUE(p.HasPathSeparator());
    EXPECT_FALSE(String("abc").HasPathSeparator());
    p.EscapeBackslashes();
    EXPECT_EQ(p, "a\\\\b\\\\c");
    String sp("a b c");
    sp.SpacesToUnderscores();
    EXPECT_EQ(sp, "a_b_c");
}
