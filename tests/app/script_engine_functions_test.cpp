// The engine and game script functions, called from script text: random numbers from a seeded
// generator, the time-scale clamp, the stopwatch and the functions that return their arguments,
// the reset code, user bits and hardware-exit suspension, script enum types, the script-manager
// functions, names and game-wide settings, the window mode, input and quitting, and the agent
// hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim/ScriptEnum.h"
#include "anim/SkeletonInstance.h"
#include "anim/WalkAnimator.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/GameSettings.h"
#include "app/HardwareExits.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperations.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsRandom.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/objects/D3DMesh.h"
#include "scene/Agent.h"
#include "support/SceneFixture.h"
#include "script/ScriptManager.h"
#include "script/ScriptServices.h"
#include "support/ScriptFixture.h"
#include "tool/NoteCategory.h"

using Strings = std::vector<std::string>;

namespace {

// The engine generator, step by step, as the functions draw from it.
struct ReplicaRand {
    // The state before the next draw, so a replica built with a seed matches the engine just after
    // os::SRand with that seed. It is unsigned because the step relies on wrapping at 32 bits.
    uint32_t state;
    int Next()
    {
        // The state moves on first and the draw is read from the new state, so the seed itself is
        // never returned. Seed 0 gives the state 2531011, and 2531011 >> 16 is 38, the first draw.
        state = state * 214013u + 2531011u;
        // Bits 16 to 30 of the state, a value from 0 to 32767. The tests divide by 32767 for this
        // reason, which makes 1.0 a reachable fraction.
        return (int)((state >> 16) & 0x7FFF);
    }
};

// RandomInt's value for a draw: floored, the top draw held at hi.
int ExpectedInt(int lo, int hi, int r)
{
    // Single precision is kept on purpose: the tests compare for exact equality, and a double here
    // could round to a neighbouring integer near a boundary.
    const float f = (float)r / 32767.0f;
    // The range is stretched to hi + 1 so that hi gets a full share of the draws. For 1 to 6 and
    // the draw 16384, f is about 0.500015 and v about 4.0001, which gives 4. The sum is made in 64
    // bits so that hi + 1 cannot overflow an int.
    const float v = (float)lo + ((float)((int64_t)hi + 1) - (float)lo) * f;
    // Flooring differs from a cast below zero: -2.5 must become -3, where a cast would give -2 and
    // leave the lowest value of a negative range almost undrawn.
    const double floored = std::floor((double)v);
    // The draw 32767 makes v exactly hi + 1, so the result is held at hi. With swapped bounds such
    // as 6 and 1, v runs from 6 down to 2, above hi throughout, and the answer is 1 for any draw.
    return (int)(floored < hi ? floored : hi);
}

// Reads blank-separated numbers and stops at the first text that is not one, without reporting it.
// A caller that needs a certain count has to check the size of the result.
std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> out;
    std::istringstream in(text);
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

// Base of the engine function tests. They run script text through Command, which hands back the
// results as strings, and then compare these or look at the engine state the call changed.
class ScriptEngineTest : public test::ScriptObjectTest {
protected:
    // Starts the captured console's line buffer afresh, so that a later Lines call sees just what
    // was printed after this point.
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // `count` results of the call, separated by blanks, drawn in one script.
    static std::vector<double> Draw(const std::string& call, int count)
    {
        // For RandomInt(1, 6) and a count of 3 the loop fills t[1] to t[3], and table.concat joins
        // them into one string such as '4 1 6'. Drawing inside one script keeps the draws
        // consecutive, which the comparison with a replica depends on.
        const std::string script = "local t = {} for i = 1, " + std::to_string(count) + " do t[i] = " + call +
                                   " end return table.concat(t, ' ')";
        // The script returns a single string, so the first result holds all the numbers; at()
        // throws if the command gave no result.
        return Numbers(Command(script).at(0));
    }
};

TEST_F(ScriptEngineTest, RandomIntFloorsEveryDrawIntoItsRange)
{
    struct Case {
        const char* args;
        int lo, hi;
    };
    // 1.9 and 6.9 are truncated to 1 and 6; swapped bounds always give hi.
    const Case cases[] = {
        {"1, 6", 1, 6}, {"1.9, 6.9", 1, 6}, {"5, 5", 5, 5}, {"-3, 2", -3, 2}, {"-6, -1", -6, -1}, {"6, 1", 6, 1},
    };
    // Each case is seeded again, so a mismatch in one range cannot shift the draws of the next.
    for (const Case& c : cases) {
        const uint32_t seed = 1234;
        os::SRand(seed);
        const std::vector<double> drawn = Draw(std::string("RandomInt(") + c.args + ")", 2000);
        // Without this check a script that failed or stopped early would give a short list, and
        // the loop below would pass on the few numbers it saw.
        ASSERT_EQ(drawn.size(), 2000u) << c.args;
        // The replica starts from the seed given to the engine, so its n-th draw belongs to the
        // n-th call. This also proves that RandomInt takes exactly one draw per call; a second one
        // would put the two out of step.
        ReplicaRand replica{seed};
        std::set<int> seen;
        for (double v : drawn) {
            // The draws are compared in order, not just by range, so a different rounding or a
            // different generator shows up at the first value it changes.
            EXPECT_EQ(v, ExpectedInt(c.lo, c.hi, replica.Next())) << c.args;
            seen.insert((int)v);
        }
        // The coverage check makes sense for ordered bounds alone; for 6 and 1 the size hi - lo +
        // 1 would be -4.
        if (c.lo <= c.hi) {
            // Every integer of the range turns up, the lowest of a negative range included.
            EXPECT_EQ(seen.size(), size_t(c.hi - c.lo + 1)) << c.args;
            EXPECT_EQ(*seen.begin(), c.lo) << c.args;
            EXPECT_EQ(*seen.rbegin(), c.hi) << c.args;
        } else {
            // Floored values of 6 down to 2 are all above hi, so the hold at hi turns each of them
            // into 1.
            EXPECT_EQ(seen, std::set<int>{c.hi}) << c.args;
        }
    }
}

TEST_F(ScriptEngineTest, RandomIntHoldsTheTopDrawAtHi)
{
    // A seed whose first draw is 32767 would give hi + 1.
    uint32_t seed = 0;
    // The temporary replica takes a copy of the seed, so the seed is not advanced by the trial.
    // The search ends because the multiplier is odd: the step maps the 32-bit states one to one,
    // and some seed must lead to a state whose draw is 32767.
    while (ReplicaRand{seed}.Next() != 32767)
        ++seed;
    // With the fraction at 1, RandomInt(-2, 3) computes -2 + 6 * 1 = 4, one past the range, and
    // has to answer 3.
    os::SRand(seed);
    EXPECT_EQ(Command("RandomInt(-2, 3)"), (Strings{"3"}));
    // The first call used up the searched draw, so the generator is seeded again. RandomFloat has
    // no extra step in its range: -2 + 5 * 1 is 3, so its upper bound can be reached.
    os::SRand(seed);
    EXPECT_EQ(Command("RandomFloat(-2, 3)"), (Strings{"3"}));
}

TEST_F(ScriptEngineTest, RandomFloatStaysBetweenItsBounds)
{
    struct Case {
        const char* args;
        float low, high;
    };
    // The bounds 2 and 1 are not put in order: the value runs downwards from 2, and a fraction of
    // 0.25 gives 1.75. That is why the range checks below take the minimum and maximum of the two.
    const Case cases[] = {{"2, 1", 2.0f, 1.0f}, {"-1, 1", -1.0f, 1.0f}, {"0.5, 0.5", 0.5f, 0.5f}};
    for (const Case& c : cases) {
        os::SRand(77);
        ReplicaRand replica{77};
        for (double v : Draw(std::string("RandomFloat(") + c.args + ")", 500)) {
            const float f = (float)replica.Next() / 32767.0f;
            // The text was parsed as a double, so it is cast back to float before it is compared
            // with the single-precision formula.
            EXPECT_EQ((float)v, c.low + (c.high - c.low) * f) << c.args;
            EXPECT_GE(v, std::min(c.low, c.high)) << c.args;
            EXPECT_LE(v, std::max(c.low, c.high)) << c.args;
        }
    }
    // The script library's own generator is the same one.
    os::SRand(5);
    ReplicaRand replica{5};
    // Skips the draw that math.random takes in the script. If the library had a generator of its
    // own, RandomFloat would return the first draw after the seed and not the second.
    replica.Next();
    Command("math.random()");
    EXPECT_EQ((float)std::stod(Command("RandomFloat(0, 1)").at(0)), (float)replica.Next() / 32767.0f);
}

TEST_F(ScriptEngineTest, TimeScaleIsClampedAndResetsTheAverage)
{
    struct Case {
        const char* args;
        float expected;
    };
    // Covers both ends of the clamp from 0 to 10, a numeric string that is converted, and
    // arguments with no number in them, which count as 0. 0/0 is NaN, which fails every ordered
    // comparison, so a clamp made of plain comparisons could let it through; the result must be 0.
    const Case cases[] = {
        {"-1", 0.0f}, {"0", 0.0f}, {"0.5", 0.5f}, {"10", 10.0f}, {"25", 10.0f}, {"'3'", 3.0f}, {"'fast'", 0.0f},
        {"", 0.0f},   {"0/0", 0.0f},
    };
    FrameClock& clock = FrameClock::Get();
    for (const Case& c : cases) {
        // The scale and the flag are set to values that no case expects, so a call that did
        // nothing would fail both checks.
        clock.mTimeScale = 1.0f;
        clock.mbResetAverage = false;
        Command(std::string("SetTimeScale(") + c.args + ")");
        EXPECT_EQ(clock.mTimeScale, c.expected) << c.args;
        EXPECT_TRUE(clock.mbResetAverage) << c.args;
    }
    // The clock is shared through Get(), so the scale is put back to normal speed for whatever
    // runs next.
    clock.mTimeScale = 1.0f;
}

TEST_F(ScriptEngineTest, FrameClockAndFunctionsThatReturnTheirArguments)
{
    FrameClock& clock = FrameClock::Get();
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it rounds to 16777216.
    // Reading that value back shows that the frame number passes through single precision on its
    // way to the script.
    clock.mFrameNumber = 16777217;  // script numbers were single precision
    // 0.25, 0.5 and 12 are exact in binary, so the text the script returns can be compared without
    // a tolerance.
    clock.mFrameTime = 0.25f;
    clock.mAverageFrameTime = 0.5f;
    clock.mTotalTime = 12.0f;
    EXPECT_EQ(Command("GetFrameNumber()"), (Strings{"16777216"}));
    EXPECT_EQ(Command("EngineGetFrameNumber()"), (Strings{"16777216"}));
    EXPECT_EQ(Command("GetFrameTime(), GetAverageFrameTime(), GetTotalTime()"), (Strings{"0.25", "0.5", "12"}));

    // Apart from the select rows, each call must hand back its arguments unchanged. Wrapping a
    // call in select('#', ...) counts its results, which tells a function that returns nothing
    // from one that returns nil.
    const struct {
        const char* call;
        Strings expected;
    } cases[] = {
        {"PerfReset(7)", {"7"}},
        {"ResetSourceSafe(1, 'a')", {"1", "a"}},
        {"GarbageCollect(3)", {"3"}},
        {"EngineFlushCache(1, 2)", {"1", "2"}},
        {"BreakIntoDebugger(4)", {"4"}},
        {"ValidateMemory(5)", {"5"}},
        {"WalkAnimatorUseCurrentPriorities(6)", {"6"}},
        {"SetSystemInterruptionDelayTimeToDefault(8, 9)", {"8", "9"}},
        {"GameMode(1)", {"1"}},
        {"EditorMode(2)", {"2"}},
        {"MouseClick(3)", {"3"}},
        {"EngineQuit('bye')", {"bye"}},
        {"select('#', Print('x'))", {"0"}},
        {"select('#', ConsoleSetVerbosity(3))", {"0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.expected) << c.call;

    // The stopwatch: its arguments, then the seconds since the stamp.
    const Strings elapsed = Command("PerfElapsed(7)");
    // Stops here if a result is missing, since the next lines index both.
    ASSERT_EQ(elapsed.size(), 2u);
    EXPECT_EQ(elapsed[0], "7");
    EXPECT_GE(std::stod(elapsed[1]), 0.0);
    // With no arguments to return, the one result left is the number of seconds.
    EXPECT_EQ(Command("select('#', PerfElapsedAndReset())"), (Strings{"1"}));
    // Read after the WalkAnimatorUseCurrentPriorities(6) call in the table: the options are 3, so
    // the argument is returned to the script but is not what gets stored.
    EXPECT_EQ(WalkAnimator::GetOptions(), 3u);
}

TEST_F(ScriptEngineTest, ResetCodeUserBitsAndSuspendedExits)
{
    GameEngine::SetResetCode(0, true);
    EXPECT_EQ(Command("GetResetCode()"), (Strings{"1"}));
    GameEngine::SetResetCode(0x40, true);
    EXPECT_EQ(Command("GetResetCode()"), (Strings{"3"}));
    // 0x40 made the script code 3 just before; reading 1 now shows that the earlier value no
    // longer decides the answer.
    GameEngine::SetResetCode(0x10, true);
    EXPECT_EQ(Command("GetResetCode()"), (Strings{"1"}));

    // User bits 0 to 7; other indices change nothing and read false.
    Command("SetResetUserBit(3, true)");
    Command("SetResetUserBit(8, true)");
    Command("SetResetUserBit(-1, true)");
    // The index is truncated, so 3.7 reads bit 3.
    EXPECT_EQ(Command("GetResetUserBit(3), GetResetUserBit(3.7), GetResetUserBit(8), GetResetUserBit(-1)"),
              (Strings{"true", "true", "false", "false"}));
    // User bits sit in bits 8 to 15 of the reset code, so user bit 3 is 1 << 11, or 0x0800.
    // Comparing the whole byte also shows that the indices 8 and -1 set no neighbouring bit.
    EXPECT_EQ(GameEngine::GetResetCode() & 0xFF00u, 0x0800u);
    // A missing second argument counts as false, so this clears the bit.
    Command("SetResetUserBit(3)");
    EXPECT_EQ(Command("GetResetUserBit(3)"), (Strings{"false"}));

    // Two suspensions need two resumptions before any exit is allowed again.
    GameEngine::HardwareExit* exits[] = {GameEngine::GetHardwareExitReset(), GameEngine::GetHardwareExitPower(),
                                         GameEngine::GetHardwareExitChannel(), GameEngine::GetHardwareExitDataScreen(),
                                         GameEngine::GetHardwareExitManual()};
    // The steps depend on their order and on each exit starting with a count of 1. A true value,
    // the number 1 included, takes one off and may go below zero; false or no argument adds one:
    // 1, 0, -1, 0, 1.
    const struct {
        const char* call;
        int count;
    } steps[] = {{"SuspendSystemExits(true)", 0}, {"SuspendSystemExits(1)", -1}, {"SuspendSystemExits(false)", 0},
                 {"SuspendSystemExits()", 1}};
    for (const auto& step : steps) {
        Command(step.call);
        for (GameEngine::HardwareExit* exit : exits) {
            // The five exits must move together, and an exit is allowed only while its count is
            // above zero.
            EXPECT_EQ(exit->mAllowCount, step.count) << step.call;
            EXPECT_EQ(exit->IsAllowed(), step.count > 0) << step.call;
        }
    }

    // A hardware reset: the reason 2 and a request on the Reset exit.
    Command("ResetSystemHardware()");
    EXPECT_TRUE(GameEngine::GetHardwareExitReset()->IsRequested());
    EXPECT_EQ(Command("GetResetCode()"), (Strings{"2"}));
    EXPECT_EQ(GameEngine::GetResetCode() & 0x0800u, 0u);
}

TEST_F(ScriptEngineTest, ScriptEnumTypesAreCreatedOnce)
{
    Command("ScriptEnumSetValues('Mood', 'Happy', 'Sad')");
    Command("ScriptEnumSetValues('mood', 'Angry')");
    Command("ScriptEnumSetValues('Empty')");
    // Values given as numbers are kept as their script text, so 2.5 becomes the name '2.5'.
    Command("ScriptEnumSetValues('Numbered', 1, 2.5)");

    auto values = [](const char* name) {
        Strings out;
        MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(name));
        // A marker separates a type that was never registered from one registered without values,
        // which gives an empty list.
        if (!type || !type->mpFirstMember)
            return Strings{"<no type>"};
        for (MetaEnumDescription* e = type->mpFirstMember->GetEnumValues(); e; e = e->mpNext)
            out.push_back(e->mpEnumName);
        return out;
    };
    // The second call, with 'mood', found the type under the other spelling and left it alone, so
    // 'Angry' must not appear.
    EXPECT_EQ(values("ScriptEnum:Mood"), (Strings{"Happy", "Sad"}));
    EXPECT_EQ(values("ScriptEnum:Empty"), Strings{});
    EXPECT_EQ(values("ScriptEnum:Numbered"), (Strings{"1", "2.5"}));

    MetaClassDescription* mood = MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:Mood"));
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(std::string(mood->GetTypeName().c_str()), "ScriptEnum:Mood");
    EXPECT_EQ(mood->mFlags & 0x60cu, 0x60cu);
    EXPECT_EQ(std::string(mood->mpFirstMember->mpName), "mCurValue");
    EXPECT_EQ(mood->mpFirstMember->GetMemberTypeDescription(), GetMetaClassDescription<String>());
    // The new type shares ScriptEnum's table of operations. This is what lets the calls below pass
    // a ScriptEnum object together with the description of Mood.
    EXPECT_EQ(mood->mpObjectFunctions, GetMetaClassDescription<ScriptEnum>()->mpObjectFunctions);
    EXPECT_TRUE(GetMetaClassDescription<ScriptEnum>()->mFlags & MetaFlag_ScriptEnum);

    // Values of the new type are handled like ScriptEnum values.
    ScriptEnum value;
    String text("Sad");
    EXPECT_EQ(Meta::PerformOperation(&value, mood, nullptr, eMetaOpFromString, &text), eMetaOp_Succeed);
    String back;
    EXPECT_EQ(Meta::PerformOperation(&value, mood, nullptr, eMetaOpToString, &back), eMetaOp_Succeed);
    EXPECT_EQ(std::string(back.c_str()), "Sad");
    // This one is filled directly, not through the operations, so the comparison checks the text
    // that FromString stored in the first value.
    ScriptEnum other;
    other.mCurValue = "Sad";
    MetaEquivalence eq;
    eq.mpOther = &other;
    Meta::PerformOperation(&value, mood, nullptr, eMetaOpEquivalence, &eq);
    EXPECT_TRUE(eq.mbEqual);
}

TEST_F(ScriptEngineTest, ScriptManagerFunctions)
{
    // A bare expression is evaluated and its value returned; a statement such as x = 1 runs with
    // no result and leaves its global for later commands; text that does not compile gives the
    // string 'FAILED'.
    EXPECT_EQ(Command("DoString('1+1')"), (Strings{"2"}));
    EXPECT_EQ(Command("select('#', DoString('x = 1'))"), (Strings{"0"}));
    EXPECT_EQ(Command("x"), (Strings{"1"}));
    EXPECT_EQ(Command("DoString('return 1, \"a\"')"), (Strings{"1", "a"}));
    EXPECT_EQ(Command("DoString('x = = 1')"), (Strings{"FAILED"}));

    Command("ScriptManagerSetCurrentScriptName('chapter2.lua')");
    EXPECT_EQ(Command("ScriptManagerGetCurrentScriptName(5)"), (Strings{"5", "chapter2.lua"}));
    EXPECT_EQ(Command("SymbolToString('anything')"), (Strings{""}));

    Command("LoadScript('next.lua')");
    // The call records the name as pending; the test never creates a next.lua.
    EXPECT_EQ(std::string(ScriptManager::GetPendingScriptName().c_str()), "next.lua");

    // Only a script object is valid; nil is refused silently, a plain table with a message.
    ClearLines();
    EXPECT_EQ(Command("ValidateK5Object(nil)"), (Strings{"false"}));
    EXPECT_TRUE(Lines("ScriptError").empty());
    EXPECT_EQ(Command("ValidateK5Object({})"), (Strings{"false"}));
    EXPECT_EQ(Lines("ScriptError").size(), 1u);

    // The object is pushed on the script stack and then given the global name held, so that the
    // separate commands below can refer to it.
    ScriptManager::PushScriptObject(ScriptManager::GetState(), MakeSet("held.prop"));
    SetGlobal("held");
    EXPECT_EQ(Command("ValidateK5Object(held)"), (Strings{"true"}));
    Command("TrackK5Object(held)");
    Command("ReleaseScriptObject(held)");
    // Releasing removes the __ScriptObject entry but leaves the table itself, so the script can
    // still hold the variable while validation refuses it.
    EXPECT_EQ(Command("held.__ScriptObject"), (Strings{"nil"}));
    EXPECT_EQ(Command("ValidateK5Object(held)"), (Strings{"false"}));

    Command("SetDoPostUpdateScriptCall(true)");
    EXPECT_TRUE(GameEngine::GetPostUpdateScriptCall());
    Command("SetDoPostUpdateScriptCall()");
    EXPECT_FALSE(GameEngine::GetPostUpdateScriptCall());

    // Agent set-up callbacks: the last argument is kept.
    const int before = ScriptManager::GetAgentSetupCallbackCount();
    Command("EngineAddOnAgentSetupCallback(1, function() end)");
    // The count is compared with the one taken before the call, so callbacks that were already
    // registered do not matter.
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbackCount(), before + 1);
}

TEST_F(ScriptEngineTest, BuildQuestionsNamesAndSettings)
{
    const struct {
        const char* call;
        Strings expected;
    } cases[] = {
        {"GetProjectName()", {""}},        {"IsToolBuild()", {"false"}},     {"IsEnginePC()", {"true"}},
        {"IsEngineWii()", {"false"}},      {"IsEngineXbox360()", {"false"}}, {"IsRunningFromMaya()", {"false"}},
        {"IsEditorMode()", {"false"}},     {"select('#', GetPreferences())", {"0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.expected) << c.call;

    // The friendly name falls back to the game name only while it is unset, so names left from
    // elsewhere have to be cleared first.
    GameEngine::ClearGameNames();
    Command("GameSetName('A')");
    EXPECT_EQ(Command("GameGetName(), GameGetFriendlyName()"), (Strings{"A", "A"}));
    Command("GameSetFriendlyName('Friendly')");
    EXPECT_EQ(Command("GameGetFriendlyName()"), (Strings{"Friendly"}));
    Command("GameSetSaveDataGameName(12)");
    EXPECT_EQ(std::string(GameEngine::GetSaveDataGameName()), "12");
    Command("GameSetSaveDataComment(string.rep('c', 100))");
    // Of the 100 characters 63 are kept; the rest is dropped without an error.
    EXPECT_EQ(std::string(GameEngine::GetSaveDataComment()), std::string(63, 'c'));

    Command("GameSetPermitsManualSaves(false)");
    EXPECT_FALSE(GameSettings::GetPermitsManualSaves());
    // In a script only nil and false are false, so 0 permits manual saves.
    Command("GameSetPermitsManualSaves(0)");
    EXPECT_TRUE(GameSettings::GetPermitsManualSaves());
    Command("ProjectSetID(12.7)");
    EXPECT_EQ(GameSettings::GetCurrentProjectID(), 12);

    ClearLines();
    Command("SetSubProject('extra')");
    EXPECT_EQ(Lines(nullptr), (Strings{"SubProject is extra"}));

    // Note categories: a second one of the same name, in any case, only warns.
    Command("NoteAddCategory('Bugs', {r = 1, g = 0.5, b = 0, a = 1})");
    Command("NoteAddCategory('BUGS', {r = 0, g = 0, b = 1, a = 1})");
    Command("NoteAddCategory('Plain')");
    // Held by reference, so the categories added later are seen through it as well.
    const auto& categories = NoteCategory::GetCategories();
    ASSERT_EQ(categories.size(), 2u);
    // Still the green of the first 'Bugs', which shows that the second colour was not taken over.
    EXPECT_EQ(categories.at(String("Bugs")).g, 0.5f);
    EXPECT_EQ(categories.at(String("Plain")).a, 1.0f);
    EXPECT_EQ(categories.at(String("Plain")).r, 0.0f);
    bool warned = false;
    for (const std::string& line : Lines(nullptr))
        warned |= line == "Warning, Note Category with name \"BUGS\" already exists";
    EXPECT_TRUE(warned);
    // A colour table without alpha keeps the preset's 1.
    Command("NoteAddCategory('Red', {r = 1})");
    EXPECT_EQ(categories.at(String("Red")), Color(1.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(ScriptEngineTest, WindowModeInputAndQuitting)
{
    // From windowed display: full screen; asking again changes nothing; back to windowed.
    RenderSettings::Get().mbWindowed = true;
    ASSERT_TRUE(RenderDevice::IsWindowed());
    // An absent argument means full screen, while an explicit nil means windowed, so the function
    // has to look at the number of arguments and not just at the first value.
    const struct {
        const char* call;
        bool windowed;
    } steps[] = {
        {"FullScreen(false)", true}, {"FullScreen()", false}, {"FullScreen(true)", false},
        {"FullScreen(nil)", true},   {"FullScreen(1)", false}, {"FullScreen(false)", true},
    };
    for (const auto& step : steps) {
        Command(step.call);
        EXPECT_EQ(RenderDevice::IsWindowed(), step.windowed) << step.call;
        EXPECT_EQ(Command("IsFullScreen()"), (Strings{step.windowed ? "false" : "true"})) << step.call;
    }

    os::SetCallLogEnabled(true);
    // Throws away what was logged earlier, so the next call returns just the click: the left
    // button's press followed by its release.
    os::TakeCallLog();
    Command("MouseClick()");
    EXPECT_EQ(os::TakeCallLog(), (Strings{"mouse_event 0x2", "mouse_event 0x4"}));
    os::SetCallLogEnabled(false);

    EXPECT_EQ(Command("DeveloperKeyPressed()"), (Strings{"false"}));
    // 0x10 and 0x11 are the Windows key codes of Shift and Control. Holding both is not enough;
    // the answer turns true once D is down as well.
    os::SetKeyDown(0x10, true);
    os::SetKeyDown(0x11, true);
    EXPECT_EQ(Command("DeveloperKeyPressed()"), (Strings{"false"}));
    os::SetKeyDown('D', true);
    EXPECT_EQ(Command("DeveloperKeyPressed()"), (Strings{"true"}));

    Command("EngineQuit()");
    os::Msg msg;
    ASSERT_TRUE(os::PeekMessage(&msg, true));
    EXPECT_EQ(msg.message, os::WM_QUIT);
    EXPECT_EQ(msg.wParam, 1u);
    os::ResetWindowSystem();
}

class ScriptAgentTest : public ScriptEngineTest {
protected:
    ScriptAgentTest()
    {
        sAgent = mAgent.Get();
        // The lambda captures nothing, so it reaches the agent through the static sAgent, which
        // has to be set first. Any name that does not match gives null, the case of an unknown
        // agent.
        GetScriptServices().mpFindAgent = [](const String& name) -> Agent* {
            return name == sAgent->mName ? sAgent : nullptr;
        };
        mAgent->mhProps = MakeSet("test_walker.prop");
    }
    ~ScriptAgentTest() override
    {
        // This body runs before mAgent is destroyed, so the script state is closed while the agent
        // still exists. The hook is then cleared, because it would go on reading the agent through
        // sAgent.
        ScriptManager::Shutdown();
        GetScriptServices().mpFindAgent = nullptr;
    }

    static inline Agent* sAgent = nullptr;
    test::ScopedAgent mAgent{"test_walker"};
};

TEST_F(ScriptAgentTest, WalkAnimatorHooks)
{
    // Without a walk animator: nothing is set and the getter answers nothing at all.
    Command("AgentSetWalkAnimatorPrevPos('test_walker', {x = 1, y = 2, z = 3})");
    EXPECT_EQ(Command("select('#', AgentGetWalkAnimatorIdleController('test_walker'))"), (Strings{"0"}));
    EXPECT_EQ(Command("select('#', AgentGetWalkAnimatorIdleController('nobody'))"), (Strings{"0"}));

    // The true asks for the object to be created, so from here on the agent has a walk animator.
    WalkAnimator* walker = mAgent->mpNode->GetObjData<WalkAnimator>(Symbol(), true);
    ASSERT_NE(walker, nullptr);
    Command("AgentSetWalkAnimatorPrevPos('TEST_WALKER', {x = 1, y = 2, z = 3})");
    EXPECT_EQ(walker->mPrevPos.x, 1.0f);
    EXPECT_EQ(walker->mPrevPos.z, 3.0f);
    Command("AgentSetWalkAnimatorPrevPos('test_walker', 'not a vector')");
    // An argument that is not a vector stores the zero vector instead of keeping the old position:
    // y was 2 before this call.
    EXPECT_EQ(walker->mPrevPos.y, 0.0f);
    // With a walk animator but no controller there is one result, nil, unlike the empty answer
    // above.
    EXPECT_EQ(Command("AgentGetWalkAnimatorIdleController('test_walker')"), (Strings{"nil"}));

    PlaybackController* controller = new PlaybackController;
    walker->mpIdleController = controller;
    EXPECT_EQ(Command("type(AgentGetWalkAnimatorIdleController('test_walker').__ScriptObject)"),
              (Strings{"userdata"}));
    // The order matters: the walker lets go of the controller, the script state that was handed it
    // is closed, and only then are unreferenced controllers freed. The destructor calls Shutdown
    // once more, so it must bear a second call.
    walker->mpIdleController = nullptr;
    ScriptManager::Shutdown();
    PlaybackController::FreeUnreferenced();
}

TEST_F(ScriptAgentTest, TestSwitchesTheAgentsModelSets)
{
    // Without a skeleton instance nothing happens.
    Command("Test()");
    EXPECT_TRUE(Lines(nullptr).empty());

    SkeletonInstance* skeleton = mAgent->mpNode->GetObjData<SkeletonInstance>(Symbol(), true);
    PropertySet* props = PropertySet::FromHandle(mAgent->mhProps);
    // Each call switches to the other set, so the rows must stay in this order; an agent with
    // neither set starts with the quadruped. The spelling 'quadraped' is part of the printed text
    // and is compared as it stands.
    const struct {
        const char* mesh;
        const char* skeleton;
        const char* line;
    } steps[] = {
        {"test_quadruped.d3dmesh", "test_quadruped.skl", "test_quadruped - quadraped"},
        {"test_biped.d3dmesh", "test_biped.skl", "test_biped - biped"},
        {"test_quadruped.d3dmesh", "test_quadruped.skl", "test_quadruped - quadraped"},
    };
    for (const auto& step : steps) {
        ClearLines();
        Command("Test(1, 2)");
        Handle<D3DMesh>* mesh = props->GetKeyValuePtr<Handle<D3DMesh>>(Symbol("D3D Mesh"), false);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(std::string(mesh->GetObjectName().c_str()), step.mesh);
        EXPECT_EQ(std::string(skeleton->GetSkeleton().GetObjectName().c_str()), step.skeleton);
        EXPECT_EQ(Lines(nullptr), (Strings{step.line}));
    }
}

} // namespace
