// The render script functions through the script engine: rendering switched off and delayed,
// anti-aliasing and the quality numbers 1-9 both ways, display modes and sizes with and without
// a game window, the lightmap preferences, the full-screen texture, the dim-selection settings,
// and the area holding its 21 functions. No function logs anything, whatever it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "propset/PropertySet.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureFileWriter.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/PostEffects.h"
#include "render/objects/AfterEffect.h"
#include "resources/cache/CacheServices.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "support/FakeEffect.h"
#include "support/HeadlessDevice.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

// File-scope because the hooks set in the fixture's constructor are lambdas without captures and
// cannot reach fixture members. The constructor sets all three again, so a test may leave them
// changed.
bool sWindow = true;
int sFrames = 0;
HandleObjectInfo* sPrefsEntry = nullptr;

// Replaces hooks in the process-wide scene and cache services for the length of one test. A test
// steers the functions through sWindow, sPrefsEntry and mDelay, and reads back what they stored.
class RenderScriptTest : public test::ScriptObjectTest {
protected:
    RenderScriptTest()
    {
        sWindow = true;
        sFrames = 0;
        mPrefs = MakeSet("prefs.prop");
        sPrefsEntry = mPrefs.GetHandleObjectInfo();
        SceneServices& scene = GetSceneServices();
        // The copy must be taken before the hooks below are replaced, since `scene` refers to the
        // live services and the destructor puts this copy back.
        mSavedScene = scene;
        scene.mpGameWindowExists = [] { return sWindow; };
        scene.mpRenderFrame = [] { ++sFrames; };
        CacheServices& cache = GetCacheServices();
        mSavedCache = cache;
        // The services now point into this fixture. The destructor's body restores them while
        // mDelay still exists.
        cache.mpRenderDelayFrames = &mDelay;
        cache.mpGetPrefsEntry = [] { return sPrefsEntry; };
        // Gives the full-screen texture test a real file to load.
        K5Texture texture;
        texture.CreateSolidColor(Color(1, 0, 0, 1));
        WriteTextureFile(texture, mFs.EnginePath("red.d3dtx"));
    }
    ~RenderScriptTest() override
    {
        // Tests switch the call log on and leave it on, so it is switched off here, even after a
        // test that stopped early.
        os::SetCallLogEnabled(false);
        GetSceneServices() = mSavedScene;
        GetCacheServices() = mSavedCache;
        SetDimSelectionAmount(0.0f);
        ShutdownEffectSystem();
    }
    // Prefixing "return" makes the expression a statement whose first result comes back as text.
    // "(none)" marks a call that returned no value at all.
    static std::string One(const std::string& expression)
    {
        const Strings results = Command("return " + expression);
        return results.empty() ? "(none)" : results[0];
    }
    // Runs the statement and answers the lines it logged on "ScriptError".
    size_t ScriptErrorsOf(const std::string& statement)
    {
        // Only lines logged after the mark count, so errors from earlier statements do not add up.
        // Each matching line adds 1 through the bool.
        const size_t mark = mCapture.Mark();
        Command(statement);
        size_t count = 0;
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            count += line.channel == "ScriptError";
        return count;
    }
    PropertySet& Prefs() { return *PropertySet::FromHandle(mPrefs); }
    // A missing key fails the test but does not stop it: the caller goes on with a zero or false
    // value, and the failure message names the key.
    template <class T>
    T Pref(const char* key)
    {
        T value{};
        EXPECT_TRUE(Prefs().GetKeyValue<T>(Symbol(key), value, false)) << key;
        return value;
    }

    // Declared first, so it exists before the constructor's body makes a texture and is destroyed
    // after the members below.
    test::HeadlessDevice mDevice;
    Handle<PropertySet> mPrefs;
    int32_t mDelay = 0;
    SceneServices mSavedScene;
    CacheServices mSavedCache;
};

TEST_F(RenderScriptTest, TheAreaHoldsItsTwentyOneFunctionsOnce)
{
    Strings names = test::RegisteredNames(ScriptArea::Rendering);
    // Sorting takes registration order out of the comparison but keeps duplicates, so a function
    // registered twice makes the lists differ.
    std::sort(names.begin(), names.end());
    const Strings expected = {"Render", "RenderDelay", "RenderEnable", "RenderForce_16_by_9_AspectRatio",
                              "RenderFullscreenTexture", "RenderGetCurQualityLevel", "RenderGetDisplayResolutions",
                              "RenderGetQualityLevel", "RenderGetQualityLevels", "RenderIsRendering",
                              "RenderLightmaps", "RenderReset", "RenderSetAgentSelectableAE",
                              "RenderSetCurQualityLevel", "RenderSetQualityLevel", "RenderSetRebootTexture",
                              "RenderSetScreenSize", "RenderSetSelectDimAmountAE",
                              "RenderUseLightsRadiusForDistances", "ScreenShot", "TestResolution"};
    ASSERT_EQ(expected.size(), 21u);
    EXPECT_EQ(names, expected);
    for (const std::string& name : expected)
        EXPECT_EQ(One("type(" + name + ")"), "function") << name;
}

TEST_F(RenderScriptTest, EnableDelayAndIsRendering)
{
    EXPECT_EQ(One("RenderIsRendering()"), "true");
    Command("RenderDelay(5)");
    EXPECT_EQ(mDelay, 5);
    EXPECT_EQ(One("RenderIsRendering()"), "false");  // enabled, but a delay is pending
    // A pending delay is only ever raised: smaller numbers, NaN, text and a missing argument all
    // leave the 5 in place.
    for (const char* shorter : {"3", "0", "-4", "0/0", "'x'", ""})
        Command(std::string("RenderDelay(") + shorter + ")");
    EXPECT_EQ(mDelay, 5);
    // The fraction is cut off, so 7.9 becomes 7, which is still above 5 and replaces it.
    Command("RenderDelay(7.9)");
    EXPECT_EQ(mDelay, 7);
    // Too large for 32 bits, so the value stops at the largest int32_t.
    Command("RenderDelay(1e30)");
    EXPECT_EQ(mDelay, 2147483647);
    // Cleared by hand, because RenderDelay cannot lower the count.
    mDelay = 0;
    EXPECT_EQ(One("RenderIsRendering()"), "true");

    // The argument follows Lua truth: 0 counts as true, while nil, false and nothing count as
    // false. Further arguments are ignored. The last row leaves rendering on for the Render call
    // below.
    const std::pair<const char*, bool> flags[] = {{"false", false}, {"true", true}, {"", false},
                                                  {"nil", false},   {"0", true},    {"1, false", true}};
    for (const auto& [argument, enabled] : flags) {
        Command(std::string("RenderEnable(") + argument + ")");
        EXPECT_EQ(RenderSettings::Get().mbRenderingEnabled, enabled) << argument;
        EXPECT_EQ(One("RenderIsRendering()"), enabled ? "true" : "false") << argument;
    }
    EXPECT_EQ(One("Render()"), "(none)");
    EXPECT_EQ(sFrames, 1);
}

TEST_F(RenderScriptTest, AntiAliasingLevel)
{
    RenderSettings::Get().mAntiAliasingLevel = 4;
    EXPECT_EQ(One("RenderGetQualityLevel()"), "4");
    // The fraction is dropped and the result is held at -1 or above: 2.9 gives 2 and -7 gives -1.
    // NaN and a missing argument give 0.
    const std::pair<const char*, int> cases[] = {{"-7", -1}, {"2.9", 2}, {"-1.5", -1}, {"", 0}, {"0/0", 0}, {"8", 8}};
    for (const auto& [argument, stored] : cases) {
        // Cleared before each call, so that a request left by the previous round cannot satisfy
        // the check.
        RenderSettings::Get().mbResetNeeded = false;
        Command(std::string("RenderSetQualityLevel(") + argument + ")");
        EXPECT_EQ(Pref<int32_t>("Fullscreen anti-aliasing quality"), stored) << argument;
        EXPECT_TRUE(RenderDevice::IsResetNeeded()) << argument;
    }
    EXPECT_EQ(RenderSettings::Get().mAntiAliasingLevel, 4);  // in effect only after the reset
}

TEST_F(RenderScriptTest, QualityLevelsOfEachPixelShaderLevel)
{
    // Indexed by pixel shader level, each of which adds three quality numbers: level 2 offers 1 to
    // 6. Level 0 gives an empty table, which concat turns into "".
    const char* expected[] = {"", "1 2 3", "1 2 3 4 5 6", "1 2 3 4 5 6 7 8 9"};
    for (int level = 0; level <= 3; ++level) {
        RenderSettings::Get().mPixelShaderLevel = level;
        EXPECT_EQ(One("table.concat(RenderGetQualityLevels(), ' ')"), expected[level]) << level;
    }
}

// The nine script levels map to (path, technique level) and back; anything else changes nothing.
TEST_F(RenderScriptTest, QualityNumbersBothWays)
{
    // Row i belongs to script level i + 1. The level is (path - 1) * 3 + 3 - technique, so {2, 1}
    // is 3 + 2 = 5; within a path the technique counts down as the level rises.
    const int table[9][2] = {{1, 2}, {1, 1}, {1, 0}, {2, 2}, {2, 1}, {2, 0}, {3, 2}, {3, 1}, {3, 0}};
    RenderSettings& rs = RenderSettings::Get();
    for (int i = 0; i < 9; ++i) {
        rs.mCurShaderPath = table[i][0];
        rs.mCurQualityLevel = table[i][1];
        EXPECT_EQ(One("RenderGetCurQualityLevel()"), std::to_string(i + 1)) << i;
    }
    // Paths outside 2 and 3 count from 1; technique levels beyond 1 add nothing.
    const int others[][3] = {{0, 0, 3}, {0, 2, 1}, {4, 1, 2}, {2, 5, 4}, {3, -1, 7}};
    // Technique 0 adds 2 to the path's first number and technique 1 adds 1. So {0, 0} gives 1 + 2
    // = 3 and {4, 1} gives 1 + 1 = 2, while {3, -1} stays at 7.
    for (const auto& o : others) {
        rs.mCurShaderPath = o[0];
        rs.mCurQualityLevel = o[1];
        EXPECT_EQ(One("RenderGetCurQualityLevel()"), std::to_string(o[2])) << o[0] << " " << o[1];
    }

    // Setting a level needs its pair to be available. These two settings and the fake effect's
    // techniques make all nine pairs so.
    rs.mbNewRenderingSystemSupported = true;
    rs.mPixelShaderLevel = 3;
    const std::set<std::string> all = {"DefaultTechnique",       "DefaultTechnique_MEDIUM",     "DefaultTechnique_SLOW",
                                       "DefaultTechnique_2_0",   "DefaultTechnique_2_0_MEDIUM", "DefaultTechnique_2_0_SLOW",
                                       "DefaultTechnique_1_0"};
    test::FakeEffect::Enter(GetFullFeatureVariantName(), all, kEffectAllFeatures);
    for (int i = 0; i < 9; ++i) {
        // Path 0 is in no row of the table, so a call that did nothing would be noticed.
        rs.mCurShaderPath = 0;
        rs.mCurQualityLevel = 0;
        // The added .5 must be dropped: "5.5" selects level 5.
        Command("RenderSetCurQualityLevel(" + std::to_string(i + 1) + ".5)");
        EXPECT_EQ(rs.mCurShaderPath, table[i][0]) << i + 1;
        EXPECT_EQ(rs.mCurQualityLevel, table[i][1]) << i + 1;
        EXPECT_EQ(One("RenderGetCurQualityLevel()"), std::to_string(i + 1));
    }
    // The loop above ended on level 9, the pair {3, 0}. Each of these values must leave that pair
    // alone.
    for (const char* outside : {"0", "10", "-1", "0/0", "", "'x'"}) {
        Command(std::string("RenderSetCurQualityLevel(") + outside + ")");
        EXPECT_EQ(rs.mCurShaderPath, 3) << outside;
        EXPECT_EQ(rs.mCurQualityLevel, 0) << outside;
    }
    // A pair that is not available is not asked for.
    rs.mbNewRenderingSystemSupported = false;
    // Level 5 would set path 2, so a path still at 3 shows the request was refused.
    Command("RenderSetCurQualityLevel(5)");
    EXPECT_EQ(rs.mCurShaderPath, 3);
}

TEST_F(RenderScriptTest, DisplayModesAndSizes)
{
    os::d3d::Machine machine = os::d3d::DefaultMachine();
    // The last mode repeats the first size after a different one, so comparing each mode only with
    // its neighbour would list 1024x768 twice.
    machine.modes = {{1024, 768, 60, os::d3d::D3DFMT_X8R8G8B8},
                     {1024, 768, 75, os::d3d::D3DFMT_X8R8G8B8},
                     {800, 600, 60, os::d3d::D3DFMT_X8R8G8B8},
                     {1024, 768, 85, os::d3d::D3DFMT_X8R8G8B8}};
    os::d3d::SetMachine(machine);
    // One size offered at several refresh rates is listed once, in the adapter's order.
    EXPECT_EQ(One("#RenderGetDisplayResolutions()"), "2");
    EXPECT_EQ(One("RenderGetDisplayResolutions()[1].x .. 'x' .. RenderGetDisplayResolutions()[1].y"), "1024x768");
    EXPECT_EQ(One("RenderGetDisplayResolutions()[2].x .. 'x' .. RenderGetDisplayResolutions()[2].y"), "800x600");
    EXPECT_EQ(One("TestResolution(800, 600)"), "true");
    // Both numbers lose their fraction before the lookup, giving 800x600.
    EXPECT_EQ(One("TestResolution(800.9, 600.2)"), "true");
    EXPECT_EQ(One("TestResolution(800, 601)"), "false");
    EXPECT_EQ(One("TestResolution()"), "false");

    // 640x480 is not among the modes above and is stored all the same. The one call fills the
    // window and full-screen sizes, in the settings and in the preferences.
    Command("RenderSetScreenSize(640.7, 480)");
    EXPECT_EQ(RenderSettings::Get().mWindowSize, Vector2(640.0f, 480.0f));
    EXPECT_EQ(RenderSettings::Get().mFullscreenSize, Vector2(640.0f, 480.0f));
    EXPECT_EQ(Pref<Vector2>("Window Size"), Vector2(640.0f, 480.0f));
    EXPECT_EQ(Pref<Vector2>("Fullscreen Size"), Vector2(640.0f, 480.0f));
    EXPECT_TRUE(RenderDevice::IsResetNeeded());

    // Without a game window: no answer but false, no size stored.
    sWindow = false;
    // The same size answered true above, so only the missing window can make it false.
    EXPECT_EQ(One("TestResolution(800, 600)"), "false");
    Command("RenderSetScreenSize(320, 200)");
    EXPECT_EQ(RenderSettings::Get().mWindowSize, Vector2(640.0f, 480.0f));

    machine.modes.clear();
    os::d3d::SetMachine(machine);
    // select('#') counts returned values, so an empty table would give 1 here.
    EXPECT_EQ(One("select('#', RenderGetDisplayResolutions())"), "0");  // nothing, not an empty table
}

TEST_F(RenderScriptTest, FlagsAndPreferences)
{
    Command("RenderLightmaps(true)");
    EXPECT_FALSE(Pref<bool>("Base Texture only"));
    EXPECT_FALSE(Pref<bool>("Lightmaps only"));
    // Set by hand, because the next call has to clear it: "Lightmaps only" ends up false whichever
    // way the function is called.
    Prefs().SetKeyValue<bool>(Symbol("Lightmaps only"), true);
    Command("RenderLightmaps()");
    EXPECT_TRUE(Pref<bool>("Base Texture only"));
    EXPECT_FALSE(Pref<bool>("Lightmaps only"));
    sPrefsEntry = nullptr;  // no preferences: nothing is written
    // With preferences this would turn "Base Texture only" off, so its staying true proves that
    // nothing was written. Prefs() still reads the set through mPrefs, not through the hook.
    Command("RenderLightmaps(true)");
    EXPECT_TRUE(Pref<bool>("Base Texture only"));

    Command("RenderForce_16_by_9_AspectRatio(true)");
    EXPECT_TRUE(RenderDevice::IsLetterBoxActive());
    Command("RenderForce_16_by_9_AspectRatio()");
    EXPECT_FALSE(RenderDevice::IsLetterBoxActive());
    Command("RenderUseLightsRadiusForDistances(1)");
    EXPECT_TRUE(RenderSettings::Get().mbUseLightsRadiusForDistances);
    Command("RenderUseLightsRadiusForDistances(false)");
    EXPECT_FALSE(RenderSettings::Get().mbUseLightsRadiusForDistances);

    os::SetCallLogEnabled(true);
    // Taking the log empties it, so the count below covers RenderReset alone.
    os::TakeCallLog();
    Command("RenderReset()");
    const Strings evicted = os::TakeCallLog();
    // rfind with position 0 tests for a prefix, so whatever follows the call's name in the line
    // does not matter.
    EXPECT_EQ(std::count_if(evicted.begin(), evicted.end(),
                            [](const std::string& c) { return c.rfind("Device.EvictManagedResources", 0) == 0; }),
              1);

    // A number is stored as its text, while a table has no text and leaves an empty name.
    Command("ScreenShot(42)");
    EXPECT_EQ(RenderSettings::Get().mPendingScreenshot, "42");
    Command("ScreenShot({})");
    EXPECT_EQ(RenderSettings::Get().mPendingScreenshot, "");
    Command("RenderSetSelectDimAmountAE(0.25)");
    EXPECT_EQ(GetDimSelectionAmount(), 0.25f);
    Command("RenderSetSelectDimAmountAE()");
    EXPECT_EQ(GetDimSelectionAmount(), 0.0f);
}

TEST_F(RenderScriptTest, SelectableAfterEffect)
{
    test::ScopedAgent boat("Boat");
    test::ScopedAgent crate("Crate");  // no after-effect module
    AfterEffect* effect = boat->GetNode()->AddObjData(new AfterEffect, Symbol());
    // The lower-case name finds "Boat", as agent names match without regard to case.
    Command("RenderSetAgentSelectableAE('boat', true)");
    EXPECT_TRUE(effect->mSelectable);
    Command("RenderSetAgentSelectableAE('Boat')");
    EXPECT_FALSE(effect->mSelectable);
    // Turned back on, so that a stray false from the calls below would show.
    Command("RenderSetAgentSelectableAE('Boat', 1)");
    EXPECT_TRUE(effect->mSelectable);
    for (const char* passed : {"RenderSetAgentSelectableAE('Nobody', false)", "RenderSetAgentSelectableAE('Crate', false)",
                               "RenderSetAgentSelectableAE()", "RenderSetAgentSelectableAE(nil, false)"}) {
        EXPECT_EQ(One(passed), "(none)") << passed;
        EXPECT_TRUE(effect->mSelectable) << passed;
    }
}

TEST_F(RenderScriptTest, FullscreenTextureDrawsAndPresentsAtOnce)
{
    // The full-screen quad is drawn into the device's window.
    os::HWND window = os::CreateWindow("fullscreen", os::WindowRect{0, 0, 64, 32}, 0, 0,
                                       [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    RenderSettings::Get().mWindow = window;
    // Loading may itself call the device, so the texture is brought in first to keep the log to
    // the drawing.
    ASSERT_NE(Handle<K5Texture>(String("red.d3dtx")).GetPtr(), nullptr);  // loaded before the journal
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    Command("RenderFullscreenTexture('red.d3dtx')");
    Strings calls;
    // Keeps only device calls and cuts each at its first space, leaving the name without its
    // arguments.
    for (const std::string& call : os::TakeCallLog())
        if (call.rfind("Device.", 0) == 0)
            calls.push_back(call.substr(0, call.find(' ')));
    // Stops the test here, because front() and back() need at least one entry.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().rfind("Device.BeginScene", 0), 0u);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("Device.DrawPrimitive", 0) == 0; }),
              1);
    EXPECT_EQ(calls.back().rfind("Device.Present", 0), 0u);

    // A texture that does not load, or no game window: nothing drawn or presented.
    for (const char* nothing : {"RenderFullscreenTexture('missing.d3dtx', true)", "RenderFullscreenTexture()"}) {
        // The whole log must be empty, not just its device lines.
        Command(nothing);
        EXPECT_TRUE(os::TakeCallLog().empty()) << nothing;
    }
    sWindow = false;
    Command("RenderFullscreenTexture('red.d3dtx')");
    EXPECT_TRUE(os::TakeCallLog().empty());
    // The settings let go of the window before it is destroyed.
    RenderSettings::Get().mWindow = nullptr;
    os::DestroyWindow(window);
}

// Hostile and missing arguments read as 0, false, an empty name or no object: no call raises a
// script error or reports its arguments. (A plain table where an object is expected is reported
// by the script layer's object reader, and a name of no resource by the cache.)
TEST_F(RenderScriptTest, NoFunctionComplainsWhateverItIsGiven)
{
    // Numbers beyond any integer, NaN, minus infinity and a path leading upwards. After C++ and
    // Lua have both read the escapes, the script sees ..\x.
    const char* const arguments[] = {"", "nil", "0/0", "1e300, -1e300", "'..\\\\x', true", "-1/0, 'red.d3dtx'"};
    // The names come from the registry, so a function added later is covered without changing this
    // test.
    for (const std::string& name : test::RegisteredNames(ScriptArea::Rendering)) {
        for (const char* args : arguments)
            EXPECT_EQ(ScriptErrorsOf(name + "(" + args + ")"), 0u) << name << "(" << args << ")";
        // pcall answers true when nothing was raised. Only that is checked for tables, since the
        // object reader may log a line about them.
        EXPECT_EQ(One("(pcall(" + name + ", {}, {}))"), "true") << name;
        EXPECT_EQ(One("(pcall(" + name + ", true, 1, 2))"), "true") << name;
    }
}

} // namespace
