// Plain Lua 5.0 idioms, written as 5.0 scripts were, run unchanged through the script manager's
// loader (enciphered file, engine loader, protected call). Each prints one line.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "platform/os/OsRandom.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

namespace {

// One row of the table: a script and the single output line it must produce. Both texts are
// compared or run verbatim, so a row needs no code of its own.
struct Idiom {
    // Also becomes the test's name suffix, so two rows must still differ once spaces and
    // punctuation have turned into underscores.
    const char* name;
    const char* script;
    // The arguments of print run together without a separator, so print(3, 'a', 'c') is expected
    // as "3ac", and a nil or boolean appears as its word.
    const char* printed;
};

// Expected texts read as joined values. For the field n row, n starts at 5, the insert stores 'x'
// at index 6 and raises n to 6, giving "66x". For setn, the size 3 puts 'a' at index 4; remove
// takes that one and not the 'b' at 5, leaving size 3 and t[4] nil, hence "3anil". In the plain
// table row the sum 60 and the key count 2 give "602".
const Idiom kIdioms[] = {
    {"varargs through arg",
     "function count(...) return arg.n, arg[1], arg[3] end\n"
     "local n, first, third = count('a', nil, 'c')\n"
     "print(n, first, third)\n",
     "3ac"},
    {"unpack of arg keeps its size",
     "function pass(...) return unpack(arg) end\n"
     "print(pass(1, nil, 3))\n",
     "1nil3"},
    {"table.getn counts from 1 to the first nil",
     "local t = {1, 2, nil, 4}\n"
     "print(table.getn(t), table.getn({}))\n",
     "20"},
    {"table.getn reads a field n",
     "local t = {n = 5, 1, 2}\n"
     "table.insert(t, 'x')\n"
     "print(table.getn(t), t.n, t[6])\n",
     "66x"},
    {"table.setn sets the size that insert and remove use",
     "local t = {}\n"
     "table.setn(t, 3)\n"
     "table.insert(t, 'a')\n"
     "t[5] = 'b'\n"
     "local removed = table.remove(t)\n"
     "print(table.getn(t), removed, t[4])\n",
     "3anil"},
    {"string.gfind",
     "local words = ''\n"
     "for w in string.gfind('one two  three', '%a+') do words = words .. w .. ',' end\n"
     "print(words)\n",
     "one,two,three,"},
    {"math.mod",
     "print(math.mod(7, 3), math.mod(-7, 3), math.mod(5.5, 2))\n",
     "1-11.5"},
    {"gcinfo gives use and threshold",
     "local used, threshold = gcinfo()\n"
     "print(type(used), type(threshold), used > 0, threshold >= used)\n",
     "numbernumbertruetrue"},
    {"collectgarbage with a limit",
     "collectgarbage(100000)\n"
     "local _, limit = gcinfo()\n"
     "collectgarbage()\n"
     "local used, threshold = gcinfo()\n"
     "print(limit, threshold > 0)\n",
     "100000true"},
    {"for k, v in a plain table",
     "local t = {10, 20, x = 30}\n"
     "local sum = 0\n"
     "for k, v in t do sum = sum + v end\n"
     "local keys = 0\n"
     "for k in {a = 1, b = 2} do keys = keys + 1 end\n"
     "print(sum, keys)\n",
     "602"},
    {"generic for with a function in its list",
     "local function keysOf(t) return function(s, k) return (next(t, k)) end end\n"
     "local n = 0\n"
     "for k in keysOf({a = 1, b = 2}) do n = n + 1 end\n"
     "for _, v in (function() local m = {} for i = 1, 3 do m[i] = i end return m end)() do n = n + v end\n"
     "for i, v in ipairs({4}) do n = n + v end\n"
     "print(n)\n",
     "12"},
    {"coroutines",
     "local co = coroutine.create(function(a)\n"
     "  local b = coroutine.yield(a + 1)\n"
     "  return b * 2\n"
     "end)\n"
     "local _, x = coroutine.resume(co, 1)\n"
     "local _, y = coroutine.resume(co, 5)\n"
     "local gen = coroutine.wrap(function() for i = 1, 2 do coroutine.yield(i) end end)\n"
     "print(x, y, coroutine.status(co), gen(), gen())\n",
     "210dead12"},
    {"loadstring",
     "local f = loadstring('return 1 + 2')\n"
     "local g, message = loadstring('return +')\n"
     "local h = loadstring('local s = 0 for k, v in {5, 6} do s = s + v end return s')\n"
     "print(f(), g, type(message), h())\n",
     "3nilstring11"},
    {"upvalues in closures",
     "function counter()\n"
     "  local n = 0\n"
     "  return function() n = n + 1 return n end\n"
     "end\n"
     "local c1, c2 = counter(), counter()\n"
     "c1()\n"
     "print(c1(), c2(), c1())\n",
     "213"},
    {"nested long strings",
     "local s = [[a[[b]]c]]\n"
     "--[[ a comment [[ nested ]] ]]\n"
     "print(s)\n",
     "a[[b]]c"},
    {"table.foreachi and table.concat use the 5.0 size",
     "local t = {n = 2, 'a', 'b', 'c'}\n"
     "local seen = ''\n"
     "table.foreachi(t, function(i, v) seen = seen .. v end)\n"
     "print(seen, table.concat(t, '-'))\n",
     "aba-b"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Idiom;
// without it a failing case would show the struct as raw bytes.
void PrintTo(const Idiom& idiom, std::ostream* out) { *out << idiom.name; }

class Lua50IdiomsTest : public test::ScriptTest, public testing::WithParamInterface<Idiom> {};

TEST_P(Lua50IdiomsTest, RunsWithItsExpectedOutput)
{
    const Idiom& idiom = GetParam();
    WriteScript("idiom.lua", idiom.script);
    // Stops here on a failed load, since the output checks would only add noise. The emptiness
    // test keeps the message from indexing an error list with no entries.
    ASSERT_TRUE(ScriptManager::DoLoad("idiom.lua")) << (Lines("ScriptError").empty() ? "" : Lines("ScriptError")[0]);
    // Comparing the whole list makes an extra or missing line fail as well as a wrong one.
    EXPECT_EQ(Lines("ScriptOutput"), std::vector<std::string>{idiom.printed});
    EXPECT_TRUE(Lines("ScriptError").empty()) << Lines("ScriptError")[0];
}

INSTANTIATE_TEST_SUITE_P(Idioms, Lua50IdiomsTest, testing::ValuesIn(kIdioms),
                         [](const testing::TestParamInfo<Idiom>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores: "for k, v
                             // in a plain table" becomes "for_k__v_in_a_plain_table". The cast
                             // matters because isalnum is undefined for negative char values.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });

// Takes no parameter, so its test runs once and not once per idiom.
class Lua50RandomTest : public test::ScriptTest {};

// math.random draws from the engine generator, as the runtime library's rand() did.
TEST_F(Lua50RandomTest, MathRandomUsesTheEngineGenerator)
{
    WriteScript("random.lua", "math.randomseed(1234)\nprint(math.random(1000), math.random(5, 6))\n");
    ASSERT_TRUE(ScriptManager::DoLoad("random.lua"));
    // Reseeding has to come after the script has run: it rewinds the generator to the script's
    // seed, so the next two draws repeat the script's two.
    os::SRand(1234);
    // The modulo turns a draw equal to kRandMax into 0; a quotient of 1 would make the first
    // result 1001, outside 1 to 1000.
    const float r1 = float(os::Rand() % os::kRandMax) / float(os::kRandMax);
    const float r2 = float(os::Rand() % os::kRandMax) / float(os::kRandMax);
    // With r1 = 0.25 and r2 = 0.7 the results are 250 + 1 = 251 and 1 + 5 = 6, joined as "2516"
    // just as print joins them.
    const std::string expected =
        std::to_string(int(std::floor(r1 * 1000.0f)) + 1) + std::to_string(int(std::floor(r2 * 2.0f)) + 5);
    EXPECT_EQ(Lines("ScriptOutput"), std::vector<std::string>{expected});
}

} // namespace
