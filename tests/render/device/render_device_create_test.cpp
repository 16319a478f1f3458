// Device creation on scripted machines: what CreateDevice decides from the preferences and the
// adapter's caps, what it logs, and the order of its releases and creations.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/string/Symbol.h"
#include "meta/function/Function1.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsSystemInfo.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/VertexDeclarations.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "support/ConsoleCapture.h"
#include "support/FakeEffect.h"

namespace {

using namespace os::d3d;

// The scripted machine lists sample counts by plain number (2, 4, 8), so the type for eight
// samples is simply that number cast to the enum.
constexpr D3DMULTISAMPLE_TYPE kEightSamples = (D3DMULTISAMPLE_TYPE)8;
// The frame number that CreateDevice is told through the cache services. It sits at namespace
// scope because the lambda handing it out captures nothing. Tests set it to 3 when they need a
// real full-screen device.
int32_t sFrame = 0;
// The handle entry the preferences lambda returns, at namespace scope for the same reason as
// sFrame. It points at an entry tied to the fixture's own mPrefs, so it must not outlive a test.
HandleObjectInfo* sPrefsEntry = nullptr;

class RenderDeviceCreateTest : public test::ConsoleTest {
protected:
    // The machine, the settings and the creation state are process-wide, so they are reset here as
    // well as in TearDown: a test must not depend on how the one before it ended.
    void SetUp() override
    {
        os::d3d::ResetForTests();
        RenderSettings::ResetForTests();
        RenderDevice::ResetCreateStateForTests();
        sFrame = 0;
        GetCacheServices().mpGetFrameNumber = [] { return sFrame; };
        // The window starts at 640 x 480, which differs from the initial 800 x 450, so a client
        // area of 800 x 450 after CreateDevice shows that the device code resized the window.
        mWindow = os::CreateWindow("create", os::WindowRect{0, 0, 640, 480}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    }
    // The order matters: the device and the effect system go while the window and the scripted
    // Direct3D still exist, and the global settings are reset only after Shutdown has used the
    // pointers they hold.
    void TearDown() override
    {
        os::SetCallLogEnabled(false);
        RenderDevice::Shutdown();
        K5Effect::ShutdownSystem();
        os::DestroyWindow(mWindow);
        GetCacheServices().mpGetFrameNumber = nullptr;
        // The services would otherwise keep a way to the entry of mPrefs, which is destroyed with
        // the fixture.
        GetCacheServices().mpGetPrefsEntry = nullptr;
        sPrefsEntry = nullptr;
        os::SetProcessorCount(0);
        RenderDevice::ResetCreateStateForTests();
        RenderSettings::ResetForTests();
        os::d3d::ResetForTests();
    }

    // The engine's preference set, held in memory for the test.
    PropertySet& UsePrefs()
    {
        // The handle is bound to an object already in memory, so nothing has to be loaded. Calling
        // this again in one test returns the same set with its keys intact, which is why tests
        // that loop over sizes clear the keys first.
        mPrefsHandle = Handle<PropertySet>(String("prefs.prop"), &mPrefs);
        sPrefsEntry = mPrefsHandle.GetHandleObjectInfo();
        GetCacheServices().mpGetPrefsEntry = [] { return sPrefsEntry; };
        return mPrefs;
    }

    // Null until CreateDevice has succeeded. Params() dereferences it without a check, so tests
    // assert the creation before they read the parameters.
    IDirect3DDevice9* TheDevice() const { return RenderSettings::Get().mpDevice; }
    const D3DPRESENT_PARAMETERS& Params() const { return TheDevice()->GetPresentParameters(); }

    // Matches a part of a line, and takes no mark to start from. Tests that need the lines of one
    // case alone use mCapture.Mark() and LinesSince() instead.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : Texts())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Takes the call log, which empties it, so each use sees the calls made since the last one. A
    // call is kept if it begins with one of the prefixes, and is cut at its first space to drop
    // the arguments.
    static std::vector<std::string> Journal(const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> out;
        for (const std::string& call : os::TakeCallLog())
            for (const std::string& p : prefixes)
                if (call.compare(0, p.size(), p) == 0) {
                    out.push_back(call.substr(0, call.find(' ')));
                    // One entry per call, even if it begins with more than one of the prefixes;
                    // otherwise the order lists would hold duplicates.
                    break;
                }
        return out;
    }

    os::HWND mWindow = nullptr;
    // Declared before its handle, so that the handle is destroyed first and never refers to a dead
    // set.
    PropertySet mPrefs;
    Handle<PropertySet> mPrefsHandle;
};

// Calls CheckShaderVersions on bare caps, without a device, and reads the levels it leaves in
// RenderSettings.
TEST_F(RenderDeviceCreateTest, ShaderVersionsGiveLevels)
{
    struct Case {
        DWORD vs, ps;
        bool supported;
        int vsLevel, psLevel;
        bool noHardwareVS;
    };
    // On supported hardware both levels end at the lower major version: 3.0 with 2.0 gives 2 and
    // 2, and 2.0 with 1.4 gives 1 and 1. A vertex version of 0 takes the pixel level and sets the
    // flag. Below pixel version 1.4 the check fails with the pixel level at 0 and the vertex level
    // left at 3.
    const Case cases[] = {
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), true, 3, 3, false},
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), true, 2, 2, false},   // the higher is lowered
        {D3DVS_VERSION(1, 1), D3DPS_VERSION(3, 0), true, 1, 1, false},
        {D3DVS_VERSION(2, 0), D3DPS_VERSION(1, 4), true, 1, 1, false},
        {0, D3DPS_VERSION(2, 0), true, 2, 2, true},                      // no hardware vertex shaders
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(1, 3), false, 3, 0, false},
    };
    for (const Case& c : cases) {
        // The check writes into global settings; without the reset, the flag set by the case
        // without hardware vertex shaders could still be there for the next one.
        RenderSettings::ResetForTests();
        D3DCAPS9 caps;
        caps.VertexShaderVersion = c.vs;
        caps.PixelShaderVersion = c.ps;
        const size_t mark = mCapture.Mark();
        EXPECT_EQ(RenderDevice::CheckShaderVersions(caps), c.supported) << c.vs << " " << c.ps;
        const RenderSettings& rs = RenderSettings::Get();
        EXPECT_EQ(rs.mVertexShaderLevel, c.vsLevel) << c.vs << " " << c.ps;
        EXPECT_EQ(rs.mPixelShaderLevel, c.psLevel) << c.vs << " " << c.ps;
        EXPECT_EQ(rs.mbNoHardwareVertexShaders, c.noHardwareVS) << c.vs << " " << c.ps;
        const auto lines = mCapture.LinesSince(mark);
        // Compares two truths, so the warning must appear for the unsupported case and must be
        // missing as the first line of the others. The text is compared whole, its spelling and
        // trailing space included. The emptiness test comes first because lines[0] needs a line.
        EXPECT_EQ(!lines.empty() && lines[0].text == "WARNING: Can't use new renderign system -  PS version < 1.4 ",
                  !c.supported);
    }
}

// Runs the whole creation for each preference and reads back what the device was asked for,
// together with the level kept in RenderSettings.
TEST_F(RenderDeviceCreateTest, MultisamplingFollowsTheSupportedTypes)
{
    struct Case {
        const char* name;
        int quality;
        bool nonMaskable;  // else 2, 4 and 8 samples with one quality level each
        bool forceSoftware;
        D3DMULTISAMPLE_TYPE type;
        DWORD qualityIndex;
        int level;
    };
    // With plain sample counts, the quality behaves like a place in the list 2, 4, 8 counted from
    // 0: 1 gives 4 samples, 2 gives 8, and 9 stops at the last. The level is then 1 whatever the
    // count. Software vertex processing turns multisampling off. Keep the software cases last:
    // Logged has no mark, so their message could otherwise be found by a later hardware case.
    const Case cases[] = {
        {"non-maskable, q 4, M 2", 2, true, false, D3DMULTISAMPLE_NONMASKABLE, 1, 2},
        {"automatic resolves to 2", -1, true, false, D3DMULTISAMPLE_NONMASKABLE, 1, 2},
        {"counts, M 1", 1, false, false, D3DMULTISAMPLE_4_SAMPLES, 0, 1},
        {"counts, M 2", 2, false, false, kEightSamples, 0, 1},
        {"counts, M 9 takes the highest", 9, false, false, kEightSamples, 0, 1},
        {"off", 0, true, false, D3DMULTISAMPLE_NONE, 0, 0},
        {"software vertex processing", 2, true, true, D3DMULTISAMPLE_NONE, 0, 0},
        {"software, automatic", -1, true, true, D3DMULTISAMPLE_NONE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m = DefaultMachine();
        if (!c.nonMaskable) {
            // The default machine offers the non-maskable type, which would be taken first, so the
            // list is emptied before the three counts go in.
            m.multiSample.clear();
            for (DWORD t : {2u, 4u, 8u})
                m.multiSample[t] = {true, 1};
        }
        SetMachine(m);
        PropertySet& prefs = UsePrefs();
        // Both keys are written in every case, so nothing of the previous case is left in the
        // shared preference set.
        prefs.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), c.quality);
        prefs.SetKeyValue<bool>(Symbol("Force software vertex processing"), c.forceSoftware);
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        EXPECT_EQ(Params().MultiSampleType, c.type);
        EXPECT_EQ(Params().MultiSampleQuality, c.qualityIndex);
        EXPECT_EQ(RenderSettings::Get().mAntiAliasingLevel, c.level);
        EXPECT_EQ(TheDevice()->GetSoftwareVertexProcessing() != 0, c.forceSoftware);
        EXPECT_EQ(Logged("Display adapter does not support vertex shaders. Using software processing."),
                  c.forceSoftware);
        // Shutdown comes before the resets because RenderSettings holds the device pointer. The
        // next CreateDevice then starts from nothing instead of resetting the old device.
        RenderDevice::Shutdown();
        RenderSettings::ResetForTests();
        RenderDevice::ResetCreateStateForTests();
    }
}

TEST_F(RenderDeviceCreateTest, AutomaticQualityNeedsVertexShadersAndEightTextures)
{
    // A preference of -1 means automatic, so the answers below come from the caps and not from a
    // chosen number.
    UsePrefs().SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), -1);
    D3DCAPS9 caps;
    caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    caps.MaxSimultaneousTextures = 8;
    // The caps are changed step by step on one object. Vertex version 1.1 with eight textures
    // gives 2, four textures lower it to 1, and vertex version 1.0 leaves the -1 unresolved.
    EXPECT_EQ(RenderDevice::GetAntiAliasingQuality(caps), 2);
    caps.MaxSimultaneousTextures = 4;
    EXPECT_EQ(RenderDevice::GetAntiAliasingQuality(caps), 1);
    caps.VertexShaderVersion = D3DVS_VERSION(1, 0);
    EXPECT_EQ(RenderDevice::GetAntiAliasingQuality(caps), -1);
    RenderSettings::Get().mbSoftwareVertexProcessing = true;
    caps.MaxSimultaneousTextures = 8;
    EXPECT_EQ(RenderDevice::GetAntiAliasingQuality(caps), -1);
}

// Creates the device twice with the same preferences; only the frame number differs between the
// two.
TEST_F(RenderDeviceCreateTest, StartUpIsWindowedUntilFrameThree)
{
    // The preference asks for full screen, yet at frame 0 the device is still windowed at 800 x
    // 450 and presents immediately.
    UsePrefs().SetKeyValue<bool>(Symbol("Windowed"), false);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_EQ(Params().Windowed, 1);
    EXPECT_EQ(Params().BackBufferWidth, 800u);
    EXPECT_EQ(Params().BackBufferHeight, 450u);
    EXPECT_EQ(Params().PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_TRUE(os::GetWindowStyle(mWindow) & os::WS_POPUP);  // the full-screen style already
    os::WindowRect client;
    os::GetClientRect(mWindow, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 450);

    // From this frame on, the full-screen preference is honoured: the second creation gives 1024 x
    // 768 and waits for the vertical blank.
    sFrame = 3;
    ASSERT_TRUE(RenderDevice::CreateDevice(nullptr));  // the stored window is kept
    EXPECT_EQ(Params().Windowed, 0);
    EXPECT_EQ(Params().BackBufferWidth, 1024u);
    EXPECT_EQ(Params().BackBufferHeight, 768u);
    EXPECT_EQ(Params().PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(Params().BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Params().AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(Params().Flags, (DWORD)D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_TRUE(RenderSettings::Get().mbDeviceReady);
    EXPECT_TRUE(RenderDevice::IsDeviceCreated());
}

// A missing "Windowed" key counts as full screen, both before any preferences are supplied and
// with a set that lacks the key.
TEST_F(RenderDeviceCreateTest, WithoutTheWindowedPreferenceTheDeviceGoesFullScreenAtFrameThree)
{
    EXPECT_FALSE(RenderDevice::IsWindowed());
    UsePrefs();
    sFrame = 3;
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_FALSE(RenderDevice::IsWindowed());
    EXPECT_EQ(Params().Windowed, 0);
    EXPECT_EQ(Params().BackBufferWidth, 1024u);
}

// A window or full-screen size with a side that has no int value (NaN, infinite, beyond the
// int32 range) is taken as the initial size, whether the preferences hold it or a script sets it.
TEST_F(RenderDeviceCreateTest, SizesWithoutAnIntValueTakeTheInitialSize)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Converting such a float to an int is undefined in C++, so the value has to be caught before
    // the conversion. 3.0e9 is finite but lies beyond the int32 limit of 2147483647.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.0e9f, -3.0e9f};
    struct Source {
        const char* name;
        bool fullscreen, setter;
    };
    // Each mode is tried twice, once with the size waiting in the preferences before creation and
    // once with a running device whose size is then set.
    const Source sources[] = {
        {"\"Window Size\"", false, false},
        {"\"Fullscreen Size\"", true, false},
        {"SetScreenSize", false, true},
        {"SetFullscreenSize", true, true},
    };
    for (const Source& source : sources)
        for (float bad : values)
            for (bool badX : {true, false}) {
                SCOPED_TRACE(testing::Message() << source.name << " " << bad << (badX ? " in x" : " in y"));
                // A full restart for each combination. The keys are cleared too, since the setters
                // write the corrected size back into the preferences and the next round would
                // start from it.
                RenderDevice::Shutdown();
                RenderSettings::ResetForTests();
                RenderDevice::ResetCreateStateForTests();
                mPrefs.ClearKeys(true);
                PropertySet& prefs = UsePrefs();
                prefs.SetKeyValue<bool>(Symbol("Windowed"), !source.fullscreen);
                // Full screen needs frame 3; before that the device would be windowed whatever the
                // preference says.
                sFrame = source.fullscreen ? 3 : 0;
                // The other side is an ordinary number, which shows that the size is replaced as a
                // pair: a NaN width with a height of 600 in a window becomes 800 x 450, and the
                // 600 is not kept.
                const Vector2 size = badX ? Vector2(bad, 600.0f) : Vector2(800.0f, bad);
                const char* key = source.fullscreen ? "Fullscreen Size" : "Window Size";
                if (source.setter) {
                    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
                    if (source.fullscreen)
                        RenderDevice::SetFullscreenSize(size);
                    else
                        RenderDevice::SetScreenSize(size);
                    // The setters only mark a reset as needed; Present carries it out. Reading the
                    // back buffer size before this would show the old device.
                    RenderDevice::Present();  // the reset the setter asked for
                    ASSERT_FALSE(RenderDevice::IsResetNeeded());
                } else {
                    prefs.SetKeyValue<Vector2>(Symbol(key), size);
                    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
                }
                const Vector2 expected = source.fullscreen ? Vector2(1024.0f, 768.0f) : Vector2(800.0f, 450.0f);
                EXPECT_EQ(Params().Windowed, source.fullscreen ? 0 : 1);
                EXPECT_EQ(Params().BackBufferWidth, (UINT)expected.x);
                EXPECT_EQ(Params().BackBufferHeight, (UINT)expected.y);
                EXPECT_EQ(source.fullscreen ? RenderSettings::Get().mFullscreenSize : RenderSettings::Get().mWindowSize,
                          expected);
                // The setter must store the corrected size and not the bad one, or the next start
                // would read the bad value again.
                if (source.setter) {
                    Vector2 written;
                    ASSERT_TRUE(prefs.GetKeyValue<Vector2>(Symbol(key), written, false));
                    EXPECT_EQ(written, expected);
                } else if (!source.fullscreen) {
                    os::WindowRect client;
                    os::GetClientRect(mWindow, &client);
                    EXPECT_EQ(client.right, 800);
                    EXPECT_EQ(client.bottom, 450);
                }
            }
}

// The device takes an offered mode in place of the one asked for, and the preferences are
// corrected to match.
TEST_F(RenderDeviceCreateTest, UnofferedFullscreenSizeBecomesTheNearestAndIsWrittenBack)
{
    PropertySet& prefs = UsePrefs();
    prefs.SetKeyValue<bool>(Symbol("Windowed"), false);
    // This size is not the one in use, as the device goes full screen, but it is corrected in the
    // same pass: 640 x 400 is written back as 800 x 450.
    prefs.SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(640.0f, 400.0f));
    // The half pixel shows how the size reaches the log: 1030.5 is printed as 1030, and the
    // nearest mode is then 1024 x 768.
    prefs.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1030.5f, 770.0f));
    sFrame = 3;
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_TRUE(Logged("Display does not support 1030x770 in fullscreen."));
    EXPECT_TRUE(Logged("Switching to 1024x768."));
    EXPECT_EQ(Params().BackBufferWidth, 1024u);
    Vector2 window, fullscreen;
    ASSERT_TRUE(prefs.GetKeyValue<Vector2>(Symbol("Window Size"), window, false));
    ASSERT_TRUE(prefs.GetKeyValue<Vector2>(Symbol("Fullscreen Size"), fullscreen, false));
    EXPECT_EQ(window.x, 800.0f);
    EXPECT_EQ(window.y, 450.0f);
    EXPECT_EQ(fullscreen.x, 1024.0f);
    EXPECT_EQ(fullscreen.y, 768.0f);
}

// A window is never made larger than the desktop, and a full-screen back buffer is always a mode
// the adapter offers, whether the size comes from the preferences or from a setter, and also
// after a switch between the two.
TEST_F(RenderDeviceCreateTest, SizesBeyondTheDesktopAndTheModesAreClampedOnBothPaths)
{
    // The destructor puts the desktop size back on each way out, including the early return of a
    // failed ASSERT. TearDown does not restore it.
    struct DesktopBack {
        ~DesktopBack() { os::SetDesktopSize(1920, 1080); }
    } desktopBack;
    os::SetDesktopSize(1600, 900);  // the modes go up to 1920 x 1080
    // In a window each side is limited by itself, so 16384 x 600 becomes 1600 x 600, but a side of
    // zero or less replaces the whole size with 800 x 450. Full screen is bounded by the offered
    // modes and not by the desktop: 16384 x 16384 gives 1920 x 1080 although the desktop is 1600 x
    // 900.
    const struct {
        bool fullscreen;
        Vector2 size;
        Vector2 expected;
    } cases[] = {
        {false, Vector2(16384.0f, 16384.0f), Vector2(1600.0f, 900.0f)},
        {false, Vector2(16384.0f, 600.0f), Vector2(1600.0f, 600.0f)},
        {false, Vector2(1000.0f, 4000.0f), Vector2(1000.0f, 900.0f)},
        {false, Vector2(1024.0f, 768.0f), Vector2(1024.0f, 768.0f)},
        {false, Vector2(0.0f, 600.0f), Vector2(800.0f, 450.0f)},
        {false, Vector2(-640.0f, 480.0f), Vector2(800.0f, 450.0f)},
        {true, Vector2(16384.0f, 16384.0f), Vector2(1920.0f, 1080.0f)},
        {true, Vector2(-5.0f, -5.0f), Vector2(800.0f, 600.0f)},
    };
    // Each size arrives in three ways that must agree: read from the preferences at creation, set
    // on a running device, and set after a switch of mode.
    for (const auto& c : cases)
        for (const char* source : {"preferences", "setter", "switch"}) {
            SCOPED_TRACE(testing::Message() << source << (c.fullscreen ? " full screen " : " windowed ") << c.size.x
                                            << "x" << c.size.y);
            RenderDevice::Shutdown();
            RenderSettings::ResetForTests();
            RenderDevice::ResetCreateStateForTests();
            mPrefs.ClearKeys(true);
            PropertySet& prefs = UsePrefs();
            const char* key = c.fullscreen ? "Fullscreen Size" : "Window Size";
            const std::string what = source;
            // A switch starts from the other mode.
            prefs.SetKeyValue<bool>(Symbol("Windowed"), what == "switch" ? c.fullscreen : !c.fullscreen);
            // Also needed for the windowed cases, because their switch starts from a device that
            // is really full screen.
            sFrame = 3;
            if (what == "preferences") {
                prefs.SetKeyValue<Vector2>(Symbol(key), c.size);
                ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
            } else {
                ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
                if (what == "switch")
                    RenderDevice::ToggleFullscreen();
                // Both setters get the size, though only one of them concerns the current mode.
                // The other size must be stored without disturbing the mode that is checked below.
                RenderDevice::SetScreenSize(c.size);
                RenderDevice::SetFullscreenSize(c.size);
                RenderDevice::Present();  // the reset the setters asked for
                // One Present has to settle the toggle and both setters together.
                ASSERT_FALSE(RenderDevice::IsResetNeeded());
            }
            ASSERT_EQ(RenderDevice::IsWindowed(), !c.fullscreen);
            EXPECT_EQ(Params().Windowed, c.fullscreen ? 0 : 1);
            EXPECT_EQ(Params().BackBufferWidth, (UINT)c.expected.x);
            EXPECT_EQ(Params().BackBufferHeight, (UINT)c.expected.y);
            Vector2 written;
            // The preferences hold the limited size too, so that a later start does not meet the
            // oversized value again.
            ASSERT_TRUE(prefs.GetKeyValue<Vector2>(Symbol(key), written, false));
            EXPECT_EQ(written, c.expected);
            if (!c.fullscreen) {
                os::WindowRect client;
                os::GetClientRect(mWindow, &client);
                EXPECT_EQ(client.right, (int32_t)c.expected.x);
                EXPECT_EQ(client.bottom, (int32_t)c.expected.y);
            }
        }
}

TEST_F(RenderDeviceCreateTest, SixteenBitDisplayLeavesTheBackBufferFormatOpen)
{
    Machine m = DefaultMachine();
    // No preferences are involved: the format of the adapter's current display mode alone decides
    // here.
    m.displayMode.Format = D3DFMT_R5G6B5;
    SetMachine(m);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    // UNKNOWN asks for the display's format, which the device then reports; A8R8G8B8 would stay.
    EXPECT_EQ(Params().BackBufferFormat, D3DFMT_R5G6B5);
}

TEST_F(RenderDeviceCreateTest, NewRenderingSystemStaysOnWithoutItsPropertyFile)
{
    // The flag starts off, so finding it on afterwards shows that CreateDevice turned it on and
    // that it was not merely left at a default.
    RenderSettings::Get().mbNewRenderingSystem = false;
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_TRUE(RenderDevice::IsNewRenderingSystem());
    EXPECT_TRUE(RenderSettings::Get().mbNewRenderingSystemSupported);
    EXPECT_TRUE(K5Effect::IsSystemReady());
}

// The second adapter copies the first except for its description and ordinal, so the marker text
// in the description is what tells them apart.
TEST_F(RenderDeviceCreateTest, ProfilingAdapterWinsWithTheReferenceType)
{
    Machine m = DefaultMachine();
    AdapterConfig second = m.adapters[0];
    second.description = "Card (FrameProbe) 2";
    second.caps.AdapterOrdinal = 1;
    m.adapters.push_back(second);
    SetMachine(m);
    // The marker is a global string reached by reference and is matched as a part of the
    // description.
    RenderDevice::ProfilingAdapterMarker() = "FrameProbe";
    os::SetCallLogEnabled(true);
    // Throws away the records made so far, so the loop below looks only at this creation.
    TakeCallRecords();
    // The result is kept in a variable so that the marker can be emptied before the ASSERT, which
    // leaves the test on failure and would leave the marker set for later tests.
    const bool created = RenderDevice::CreateDevice(mWindow);
    RenderDevice::ProfilingAdapterMarker() = "";
    ASSERT_TRUE(created);
    EXPECT_TRUE(Logged("Using profiling adapter"));
    bool found = false;
    for (const CallRecord& r : TakeCallRecords())
        if (r.method == "Direct3D.CreateDevice") {
            found = true;
            // The first argument is the adapter's index and the second the device type, as in the
            // Direct3D call; the log keeps the arguments as doubles.
            EXPECT_EQ(r.args[0], 1.0);
            EXPECT_EQ(r.args[1], (double)D3DDEVTYPE_REF);
        }
    // Without this the test would pass even if no creation had been recorded, since the loop would
    // check nothing.
    EXPECT_TRUE(found);
}

TEST_F(RenderDeviceCreateTest, BumpFormatFollowsFormatsAndCaps)
{
    struct Case {
        std::vector<D3DFORMAT> formats;
        DWORD opCaps;
        D3DTEXTUREOP op;
        D3DFORMAT format;
    };
    const DWORD luminance = D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_BUMPENVMAP;
    // With the luminance operation, X8L8V8U8 is preferred and L6V5U5 is second. With plain bump
    // mapping only V8U8 will do, and without it the operation falls back to D3DTOP_SELECTARG2 with
    // an ordinary colour format.
    const Case cases[] = {
        {{D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_X8L8V8U8}, luminance, D3DTOP_BUMPENVMAPLUMINANCE, D3DFMT_X8L8V8U8},
        {{D3DFMT_V8U8, D3DFMT_L6V5U5}, luminance, D3DTOP_BUMPENVMAPLUMINANCE, D3DFMT_L6V5U5},
        {{D3DFMT_V8U8, D3DFMT_X8L8V8U8}, D3DTEXOPCAPS_BUMPENVMAP, D3DTOP_BUMPENVMAP, D3DFMT_V8U8},
        {{D3DFMT_X8L8V8U8}, D3DTEXOPCAPS_BUMPENVMAP, D3DTOP_SELECTARG2, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        Machine m = DefaultMachine();
        // The three formats are taken out of the default machine first, so that it offers only
        // those of the case. The two caps bits below are cleared and set for the same reason.
        for (D3DFORMAT f : {D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_X8L8V8U8})
            m.textureFormats.erase(f);
        for (D3DFORMAT f : c.formats)
            m.textureFormats.insert(f);
        m.adapters[0].caps.TextureOpCaps &= ~(D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_BUMPENVMAP);
        m.adapters[0].caps.TextureOpCaps |= c.opCaps;
        SetMachine(m);
        // There is no shutdown between the cases, so this also shows that the choice is made anew
        // when CreateDevice runs with a device already there.
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        EXPECT_EQ(RenderSettings::Get().mBumpOperation, c.op) << c.format;
        EXPECT_EQ(RenderSettings::Get().mBumpFormat, c.format);
    }
}

TEST_F(RenderDeviceCreateTest, FiltersAndForcedLowQualityFollowTheCaps)
{
    struct Case {
        DWORD filterCaps;
        DWORD blendStages, textures, opCaps;
        D3DTEXTUREFILTERTYPE minFilter, magFilter;
        bool forcedLow;
    };
    const DWORD good = D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR;
    const DWORD both = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // Each filter is anisotropic only if the cap for its own direction is set, else linear. Low
    // quality is forced below four blend stages, below four textures, or when either texture
    // operation is missing: 4 and 4 pass, while a 3 in either place does not.
    const Case cases[] = {
        {both, 8, 8, good, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, false},
        {D3DPTFILTERCAPS_MINFANISOTROPIC, 4, 4, good, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, false},
        {D3DPTFILTERCAPS_MAGFANISOTROPIC, 8, 8, good, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, false},
        {0, 3, 8, good, D3DTEXF_LINEAR, D3DTEXF_LINEAR, true},
        {0, 8, 3, good, D3DTEXF_LINEAR, D3DTEXF_LINEAR, true},
        {0, 8, 8, D3DTEXOPCAPS_MODULATE2X, D3DTEXF_LINEAR, D3DTEXF_LINEAR, true},
        {0, 8, 8, D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, true},
    };
    for (const Case& c : cases) {
        Machine m = DefaultMachine();
        D3DCAPS9& caps = m.adapters[0].caps;
        caps.TextureFilterCaps = c.filterCaps;
        caps.MaxTextureBlendStages = c.blendStages;
        caps.MaxSimultaneousTextures = c.textures;
        caps.TextureOpCaps = c.opCaps;
        SetMachine(m);
        // The cases share one capture, so the message is searched only from this point; a forced
        // case would otherwise answer for the next.
        const size_t mark = mCapture.Mark();
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        const RenderSettings& rs = RenderSettings::Get();
        EXPECT_EQ(rs.mMinFilter, c.minFilter) << c.filterCaps;
        EXPECT_EQ(rs.mMagFilter, c.magFilter) << c.filterCaps;
        EXPECT_EQ(rs.mbForcedLowQuality, c.forcedLow) << c.blendStages << " " << c.textures << " " << c.opCaps;
        bool logged = false;
        for (const auto& line : mCapture.LinesSince(mark))
            logged |= line.text == "Forcing low quality render mode because of the video hardware caps";
        EXPECT_EQ(logged, c.forcedLow);
    }
}

// The full-feature variant comes back with every registration (a fake that validates every
// technique): the default quality then follows the processors and the shader levels alone.
void EnterFullFeatureEffectAtEveryLoad()
{
    // The hook runs on each logged call and acts on the load, so the effect is present before the
    // quality is chosen. The name is looked up first to avoid entering it twice. The hook is
    // global: a test that installs it takes it off with SetCallHook(nullptr).
    os::SetCallHook([](const std::string& call) {
        if (call == "K5Effect::LoadAll" && !FindEffectByName(Symbol(GetFullFeatureVariantName())))
            test::FakeEffect::Enter(GetFullFeatureVariantName(),
                                    {"DefaultTechnique", "DefaultTechnique_MEDIUM", "DefaultTechnique_SLOW",
                                     "DefaultTechnique_2_0", "DefaultTechnique_2_0_MEDIUM",
                                     "DefaultTechnique_2_0_SLOW", "DefaultTechnique_1_0"},
                                    kEffectAllFeatures);
    });
}

std::pair<int, int> CurrentQuality()
{
    // Starting from -1 keeps an output that was never written from passing as the pair (0, 0).
    int path = -1, level = -1;
    RenderDevice::GetCurQualityLevel(path, level);
    return {path, level};
}

TEST_F(RenderDeviceCreateTest, QualityPathFollowsProcessorsAndShaders)
{
    struct Case {
        int processors;
        DWORD vs;
        int path, level;
    };
    // With shader level 3, one processor gives (2, 2), two or three give (2, 1), and four give (3,
    // 0). Without hardware vertex shaders, even four processors give only (1, 2).
    const Case cases[] = {
        {1, D3DVS_VERSION(3, 0), 2, 2},
        {2, D3DVS_VERSION(3, 0), 2, 1},
        {3, D3DVS_VERSION(3, 0), 2, 1},
        {4, D3DVS_VERSION(3, 0), 3, 0},
        {4, 0, 1, 2},  // no hardware vertex shaders: software vertex processing
    };
    EnterFullFeatureEffectAtEveryLoad();
    for (const Case& c : cases) {
        // Clears the stored choice of the previous case; with mbQualityChosen still set, the old
        // pair would be applied again instead of a new one being worked out.
        RenderSettings::ResetForTests();
        Machine m = DefaultMachine();
        m.adapters[0].caps.VertexShaderVersion = c.vs;
        SetMachine(m);
        os::SetProcessorCount(c.processors);
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        EXPECT_EQ(CurrentQuality(), std::make_pair(c.path, c.level)) << c.processors << " " << c.vs;
        EXPECT_TRUE(RenderSettings::Get().mbQualityChosen);
        // A reset applies the same pair again, whatever the machine says now.
        os::SetProcessorCount(c.processors == 1 ? 4 : 1);
        // In the case of two processors the count is now 1, which would give (2, 2) if it were
        // worked out again. Staying at (2, 1) shows that the stored pair is used.
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        EXPECT_EQ(CurrentQuality(), std::make_pair(c.path, c.level)) << c.processors << " " << c.vs;
        // The device goes before the next case resets RenderSettings, which holds the pointer to
        // it.
        RenderDevice::Shutdown();
    }
    os::SetCallHook(nullptr);
}

TEST_F(RenderDeviceCreateTest, ChosenQualityIsKeptOnAReset)
{
    EnterFullFeatureEffectAtEveryLoad();
    // Four processors give (3, 0) by default, and one would give (2, 2). The pair chosen below
    // matches neither, so it cannot come from the automatic choice.
    os::SetProcessorCount(4);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    ASSERT_TRUE(RenderDevice::SetCurQualityLevel(2, 1));  // the player's choice
    os::SetProcessorCount(1);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_EQ(CurrentQuality(), std::make_pair(2, 1));
    // Every registered effect got the technique of the pair again.
    K5EffectInstance* full = FindEffectInstance(Symbol(GetFullFeatureVariantName()));
    ASSERT_TRUE(full && full->GetEffect());
    // Path 2 at level 1 corresponds to this technique. The reset loads the effects again, so
    // keeping the two numbers is not enough: the technique has to be selected again as well.
    EXPECT_EQ(full->GetEffect()->GetTechnique(), "DefaultTechnique_2_0_MEDIUM");
    os::SetCallHook(nullptr);
}

TEST_F(RenderDeviceCreateTest, QualityStaysUnchosenWithoutTheFullFeatureEffect)
{
    os::SetProcessorCount(4);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    // Four processors would give (3, 0) if the full-feature effect were registered; here no hook
    // enters it and the pair stays at (0, 0). The flag is set all the same, so it tells that the
    // choice was gone through, not that it found a pair.
    EXPECT_EQ(CurrentQuality(), std::make_pair(0, 0));
    EXPECT_TRUE(RenderSettings::Get().mbQualityChosen);
}

TEST_F(RenderDeviceCreateTest, FailuresAnswerFalseWithTheirText)
{
    struct Case {
        const char* name;
        Op op;
        HRESULT code;
        const char* line;  // null: nothing logged
    };
    // The first two steps fail without a "Failed to create" line. Device creation names the code
    // for the four errors it knows and uses "Unknown error" for others.
    const Case cases[] = {
        {"Direct3D", Op::CreateDirect3D, D3DERR_NOTFOUND, nullptr},
        {"display mode", Op::GetAdapterDisplayMode, D3DERR_NOTFOUND, nullptr},
        {"video memory", Op::CreateDevice, D3DERR_OUTOFVIDEOMEMORY, "Failed to create D3D device! (D3DERR_OUTOFVIDEOMEMORY)"},
        {"lost", Op::CreateDevice, D3DERR_DEVICELOST, "Failed to create D3D device! (D3DERR_DEVICELOST)"},
        {"not available", Op::CreateDevice, D3DERR_NOTAVAILABLE, "Failed to create D3D device! (D3DERR_NOTAVAILABLE)"},
        {"invalid call", Op::CreateDevice, D3DERR_INVALIDCALL, "Failed to create D3D device! (D3DERR_INVALIDCALL)"},
        {"other", Op::CreateDevice, D3DERR_NOTFOUND, "Failed to create D3D device! (Unknown error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed device creation leaves the Direct3D object alive, so it is released before the
        // scripted machine is reset beneath it.
        RenderDevice::Shutdown();
        os::d3d::ResetForTests();
        if (c.op == Op::CreateDirect3D) {
            Machine m = DefaultMachine();
            // This failure is scripted through the machine itself, so the code listed in that case
            // is not used.
            m.canCreateDirect3D = false;
            SetMachine(m);
        } else {
            InjectFailure(c.op, 1, c.code);
        }
        const size_t mark = mCapture.Mark();
        EXPECT_FALSE(RenderDevice::CreateDevice(mWindow));
        EXPECT_FALSE(RenderSettings::Get().mbDeviceReady);
        EXPECT_FALSE(RenderDevice::IsDeviceCreated());
        EXPECT_EQ(RenderSettings::Get().mpDevice, nullptr);
        // Only lines with this beginning are collected, as a creation may log other things.
        // Comparing the whole list also demands that the failure is reported exactly once.
        std::vector<std::string> failures;
        for (const auto& line : mCapture.LinesSince(mark))
            if (line.text.rfind("Failed to create", 0) == 0)
                failures.push_back(line.text);
        if (c.line)
            EXPECT_EQ(failures, std::vector<std::string>{c.line});
        else
            EXPECT_TRUE(failures.empty());
    }
}

TEST_F(RenderDeviceCreateTest, CallbacksAreRegisteredOnceAndCalledWithCurrentValues)
{
    PropertySet& prefs = UsePrefs();
    const Color blue(0.0f, 0.0f, 1.0f, 1.0f);
    // Set before the creation, so the value can reach RenderSettings through the call made at
    // registration, with no change to process.
    prefs.SetKeyValue<Color>(Symbol("Background Color"), blue);
    prefs.SetKeyValue<bool>(Symbol("Lightmaps only"), false);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_EQ(RenderSettings::Get().mClearColor.b, 1.0f);  // called once at registration

    prefs.SetKeyValue<bool>(Symbol("Lightmaps only"), true);
    // A write alone does not run the callbacks; they are delivered here.
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(RenderSettings::Get().mbLightmapsOnly);
    prefs.SetKeyValue<Color>(Symbol("Background Color"), Color(1.0f, 0.0f, 0.0f, 1.0f));
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(RenderSettings::Get().mClearColor.r, 1.0f);

    // A reset adds none; removing the one registration leaves the key without callbacks.
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    // A fresh function object for the same function is enough to find the registration. If the
    // reset had added a second one, it would survive the removal and the flag would become false
    // below.
    Function1<bool> lightmaps(&RenderDevice::SetLightmapsOnly);
    prefs.RemoveKeyCallback(Symbol("Lightmaps only"), &lightmaps);
    prefs.SetKeyValue<bool>(Symbol("Lightmaps only"), false);
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(RenderSettings::Get().mbLightmapsOnly);
}

TEST_F(RenderDeviceCreateTest, TheWindowedCallbackDoesNotUndoTheToggleThatWroteIt)
{
    PropertySet& prefs = UsePrefs();
    prefs.SetKeyValue<bool>(Symbol("Windowed"), true);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    ASSERT_TRUE(RenderDevice::IsWindowed());

    // The toggle writes "Windowed"; its callback finds the flag already equal and does nothing.
    RenderDevice::ToggleFullscreen();
    // The toggle has made the mode full screen and written false, and this delivers that write. A
    // callback that toggled without comparing would switch straight back to a window.
    PropertySet::ProcessPendingChanges();
    EXPECT_FALSE(RenderDevice::IsWindowed());
    bool stored = true;
    ASSERT_TRUE(prefs.GetKeyValue<bool>(Symbol("Windowed"), stored, false));
    EXPECT_FALSE(stored);
    // Carries out the reset the toggle asked for, so that a reset needed further down can only
    // come from the writes made there.
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));

    // The same value written again changes nothing; the other value toggles once.
    prefs.SetKeyValue<bool>(Symbol("Windowed"), false);
    PropertySet::ProcessPendingChanges();
    EXPECT_FALSE(RenderDevice::IsResetNeeded());
    prefs.SetKeyValue<bool>(Symbol("Windowed"), true);
    PropertySet::ProcessPendingChanges();
    // The callback's own toggle writes the key again, which is delivered in this second pass and
    // must not toggle once more.
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(RenderDevice::IsWindowed());
    EXPECT_TRUE(RenderDevice::IsResetNeeded());

    // The quality callback stores automatic for anything below it.
    prefs.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), -5);
    PropertySet::ProcessPendingChanges();
    // The callback corrects -5 by writing -1 itself; the second pass delivers that write, and the
    // value must settle there.
    PropertySet::ProcessPendingChanges();
    int32_t quality = 0;
    ASSERT_TRUE(prefs.GetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), quality, false));
    EXPECT_EQ(quality, -1);
}

// Direct3D 9 refuses a reset while resources of the default pool are alive, so the effects, render
// targets and post effects must let go before Device.Reset and come back after it.
TEST_F(RenderDeviceCreateTest, ResetReleasesBeforeAndCreatesAfterInOrder)
{
    os::SetProcessorCount(4);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_TRUE(K5Effect::IsSystemReady());
    os::SetCallLogEnabled(true);
    // Empties the log, so that the list below holds the calls of the second creation only.
    os::TakeCallLog();
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    const std::vector<std::string> expected = {
        "K5Effect::ReleaseDeviceObjects", "ReleaseRenderTargets", "DestroyPostEffects",
        "Device.SetSoftwareVertexProcessing", "Device.Reset", "K5Effect::InitializeSystem",
        "K5Effect::LoadAll", "CreatePostEffects", "CreateRenderTargets", "Device.SetRenderState",
        "Device.EvictManagedResources", "SetForegroundWindow"};
    EXPECT_EQ(Journal({"K5Effect::", "ReleaseRenderTargets", "DestroyPostEffects", "CreatePostEffects",
                       "CreateRenderTargets", "Device.SetSoftwareVertexProcessing", "Device.Reset",
                       "Device.SetRenderState", "Device.EvictManagedResources", "SetForegroundWindow"}),
              expected);
    // Still a single device: the second CreateDevice reset the existing one and did not create
    // another beside it.
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Device), 1);
    EXPECT_TRUE(RenderSettings::Get().mbDeviceReady);
}

// The named steps of creation, reset and shutdown, and the device calls between them.
const std::vector<std::string> kSteps = {
    "ReleaseAllD3DFonts", "ReleaseCursorHandles", "D3DShader::", "K5PixelShader::", "K5Effect::",
    "ReleaseRenderTargets", "DestroyPostEffects", "CreatePostEffects", "CreateRenderTargets",
    "InitStaticResources", "ReleaseStaticResources", "ReleaseVertexDeclarations", "Direct3D.CreateDevice",
    "Device.Reset", "Device.Release"};

// Follows one device through creation, reset and shutdown with the same list of steps. Journal
// empties the log each time, so each list holds only its own phase.
TEST_F(RenderDeviceCreateTest, CreationResetAndShutdownReleaseAndCreateInOrder)
{
    os::SetProcessorCount(4);  // pixel-shader level 3: post effects and render targets too
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    // The effect system is not ready yet, so only the shaders are released first.
    EXPECT_EQ(Journal(kSteps),
              (std::vector<std::string>{"ReleaseAllD3DFonts", "D3DShader::ReleaseAll",
                                        "K5PixelShader::ReleaseDeviceObjects", "Direct3D.CreateDevice",
                                        "D3DShader::CreateAll", "K5PixelShader::CreateAll",
                                        "K5Effect::InitializeSystem", "K5Effect::LoadAll", "CreatePostEffects",
                                        "CreateRenderTargets", "InitStaticResources"}));

    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    // The shaders are released twice on a reset; the second time finds nothing.
    EXPECT_EQ(Journal(kSteps),
              (std::vector<std::string>{
                  "ReleaseAllD3DFonts", "D3DShader::ReleaseAll", "K5PixelShader::ReleaseDeviceObjects",
                  "K5Effect::ReleaseDeviceObjects", "ReleaseRenderTargets", "DestroyPostEffects",
                  "D3DShader::ReleaseAll", "K5PixelShader::ReleaseDeviceObjects", "Device.Reset",
                  "D3DShader::CreateAll", "K5PixelShader::CreateAll", "K5Effect::InitializeSystem",
                  "K5Effect::LoadAll", "CreatePostEffects", "CreateRenderTargets", "InitStaticResources"}));
    EXPECT_TRUE(TheDevice()->TestCooperativeLevel() == D3D_OK);

    // Creates a vertex declaration, so that the shutdown has one to release and the count of live
    // objects covers that kind too.
    ASSERT_EQ(SetVertexDeclarationForMask(0x3), D3D_OK);
    // The Direct3D object goes after the device.
    int direct3DAtDeviceRelease = -1;
    // The hook looks at the live objects at the moment the device is released, which the order of
    // the log alone could not show. It refers to a local variable, so it is taken off right after
    // the shutdown. A result of -1 would mean that it never ran.
    os::SetCallHook([&](const std::string& call) {
        if (call == "Device.Release")
            direct3DAtDeviceRelease = GetLiveCounts().Live(ObjectKind::Direct3D);
    });
    EXPECT_TRUE(RenderDevice::Shutdown());
    os::SetCallHook(nullptr);
    EXPECT_EQ(direct3DAtDeviceRelease, 1);
    EXPECT_EQ(Journal(kSteps),
              (std::vector<std::string>{"ReleaseStaticResources", "ReleaseCursorHandles", "ReleaseAllD3DFonts",
                                        "D3DShader::ClearAll", "K5PixelShader::ClearAll", "K5Effect::ReleaseAll",
                                        "K5Effect::ShutdownSystem", "ReleaseRenderTargets", "DestroyPostEffects",
                                        "ReleaseVertexDeclarations", "Device.Release"}));
    const LiveCounts live = GetLiveCounts();
    // Checks each kind separately, so that a leaked object is reported under the name of its kind.
    for (int kind = 0; kind < (int)ObjectKind::kCount; ++kind)
        EXPECT_EQ(live.live[kind], 0) << KindName((ObjectKind)kind);
    EXPECT_TRUE(GetLeakReport().empty());

    // Everything is gone: a second release of each kind finds nothing and releases nothing.
    RenderDevice::ReleaseStaticResources();
    // Shutdown must also succeed when there is nothing left: it answers true and does not call the
    // device again.
    EXPECT_TRUE(RenderDevice::Shutdown());
    const std::vector<std::string> again = Journal(kSteps);
    EXPECT_EQ(std::count(again.begin(), again.end(), "Device.Release"), 0);
}

// Stops the creation at two different stages and shuts down from there, so the shutdown meets
// first neither object and then a Direct3D object without a device.
TEST_F(RenderDeviceCreateTest, ShutdownWithoutADeviceReleasesOnlyWhatExists)
{
    const struct {
        const char* name;
        Op op;
        int direct3D;  // live Direct3D objects before the shutdown
    } cases[] = {
        {"no Direct3D", Op::CreateDirect3D, 0},
        {"no device", Op::CreateDevice, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InjectFailure(c.op, 1, D3DERR_NOTAVAILABLE);
        ASSERT_FALSE(RenderDevice::CreateDevice(mWindow));
        // Fixes the starting point of the shutdown: when only the device fails, CreateDevice
        // leaves the Direct3D object for Shutdown to release.
        EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Direct3D), c.direct3D);
        os::SetCallLogEnabled(true);
        os::TakeCallLog();
        EXPECT_TRUE(RenderDevice::Shutdown());
        // No method of a device may be called, as there is none. The prefix must stand at the
        // beginning of a call, so "Direct3D.CreateDevice" would not match it.
        EXPECT_TRUE(Journal({"Device."}).empty());
        EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Direct3D), 0);
        EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Device), 0);
        // The pointer must be cleared along with the release, or the next creation would find an
        // object that is already gone.
        EXPECT_EQ(RenderSettings::Get().mpD3D, nullptr);
        os::SetCallLogEnabled(false);
    }
}

TEST_F(RenderDeviceCreateTest, LetterBoxSetsTheBoxedViewport)
{
    // Set before the creation, because it is CreateDevice that has to apply the boxed viewport.
    RenderSettings::Get().mbLetterBox = true;
    UsePrefs().SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(800.0f, 600.0f));
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    int x = 0, y = 0, width = 0;
    unsigned height = 0;
    // The expected box comes from the engine's own calculation for the same 800 x 600, so the test
    // checks that the device received it and not how it is worked out.
    RenderDevice::ComputeLetterBox(800, 600, &x, &y, &width, &height);
    D3DVIEWPORT9 viewport;
    TheDevice()->GetViewport(&viewport);
    EXPECT_EQ(viewport.X, (DWORD)x);
    EXPECT_EQ(viewport.Y, (DWORD)y);
    EXPECT_EQ(viewport.Width, (DWORD)width);
    EXPECT_EQ(viewport.Height, (DWORD)height);
    // Guards against a box that is merely the full window: with 600 here, the comparisons above
    // would also hold for a viewport without bars.
    EXPECT_LT(height, 600u);
    EXPECT_EQ(viewport.MaxZ, 1.0f);
}

} // namespace
