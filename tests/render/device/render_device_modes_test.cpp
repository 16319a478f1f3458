// Display modes of the default adapter and the game window's styles, on a scripted machine and a
// headless window; style writes are counted in the window stand-in's journal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/Direct3D.h"
#include "platform/os/OsCallLog.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "support/DeviceJournal.h"

namespace {

using namespace os::d3d;

// Checks the display mode queries and window style switches of RenderDevice against state planted
// beforehand. The fixture resets the machine and the global RenderSettings around each test, and
// the tests put a Direct3D object or a window into those settings, which is where RenderDevice
// gets them from. Two tests leave them unset to pin down the behaviour without them. The larger
// tests run tables of cases, where each row holds the input and the exact result, and the style
// table also lists the expected journal lines.
struct Size {
    UINT width, height;
};

class RenderDeviceModesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::d3d::ResetForTests();
        RenderSettings::ResetForTests();
    }
    // The Direct3D object and the window are reached through RenderSettings, so both are given up
    // before the settings are reset. Either may be null, since no test sets both.
    void TearDown() override
    {
        os::SetCallLogEnabled(false);
        if (RenderSettings::Get().mpD3D)
            RenderSettings::Get().mpD3D->Release();
        if (RenderSettings::Get().mWindow)
            os::DestroyWindow(RenderSettings::Get().mWindow);
        RenderSettings::ResetForTests();
        os::d3d::ResetForTests();
    }

    // Adapter 0 lists these modes (in this order, at 60 Hz) and the Direct3D object is the
    // engine's.
    static void UseModes(const std::vector<Size>& sizes, UINT rate = 60)
    {
        Machine machine = DefaultMachine();
        machine.modes.clear();
        for (const Size& s : sizes)
            machine.modes.push_back({s.width, s.height, rate, D3DFMT_X8R8G8B8});
        SetMachine(machine);
        if (!RenderSettings::Get().mpD3D)
            RenderSettings::Get().mpD3D = Direct3DCreate9(D3D_SDK_VERSION);
    }

    // Turns the vectors into pairs, which compare with == and keep the list's order, so a test
    // checks order as well as content.
    static std::vector<std::pair<float, float>> Resolutions(DCArray<Vector2>& list)
    {
        std::vector<std::pair<float, float>> sizes;
        for (const Vector2& v : list)
            sizes.emplace_back(v.x, v.y);
        return sizes;
    }
};

TEST_F(RenderDeviceModesTest, ModeQuestionsNeedTheDirect3DObject)
{
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(1024, 768));
    DCArray<Vector2> list;
    RenderDevice::GetDisplayResolutions(list);
    EXPECT_EQ(list.GetSize(), 0);
    // The fractions show that truncation happens even without a Direct3D object: 1000.5 by 700.5
    // comes back as 1000 by 700.
    float w = 1000.5f, h = 700.5f;
    RenderDevice::FindNearestDisplayResolution(&w, &h);
    EXPECT_EQ(w, 1000.0f);
    EXPECT_EQ(h, 700.0f);
}

TEST_F(RenderDeviceModesTest, SupportedModesMatchExactly)
{
    UseModes({{800, 600}, {1024, 768}});
    EXPECT_TRUE(RenderDevice::IsDisplayModeSupported(1024, 768));
    EXPECT_TRUE(RenderDevice::IsDisplayModeSupported(800, 600));
    // Width 1024 and height 600 both occur, but in different modes, so the pair must not match.
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(1024, 600));
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(-1024, 768));
}

// Each size once whatever its refresh rates, appended after what the list held, which also
// counts as present.
TEST_F(RenderDeviceModesTest, ResolutionsAreListedOncePerSizeAndAppended)
{
    // Built by hand because UseModes gives every mode the same rate, and here sizes must repeat at
    // 60 and 75 Hz.
    Machine machine = DefaultMachine();
    machine.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8},
                     {800, 600, 60, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_X8R8G8B8},
                     {800, 600, 75, D3DFMT_X8R8G8B8}};
    SetMachine(machine);
    RenderSettings::Get().mpD3D = Direct3DCreate9(D3D_SDK_VERSION);

    DCArray<Vector2> list;
    // 640x480 is not a mode of the adapter and must survive; 1280x720 is one and must not be added
    // a second time. Five modes therefore add only 1024x768 and 800x600, in the adapter's order.
    list.Add(Vector2(640.0f, 480.0f));
    list.Add(Vector2(1280.0f, 720.0f));
    RenderDevice::GetDisplayResolutions(list);
    EXPECT_EQ(Resolutions(list), (std::vector<std::pair<float, float>>{
                                     {640.0f, 480.0f}, {1280.0f, 720.0f}, {1024.0f, 768.0f}, {800.0f, 600.0f}}));
}

// One request and its expected answer; width and height are passed by pointer and overwritten with
// the result.
struct NearestCase {
    const char* what;
    std::vector<Size> modes;
    float width, height;
    float expectWidth, expectHeight;
};

TEST_F(RenderDeviceModesTest, NearestResolutionWidthFirstHeightBreaksTiesLaterWins)
{
    const float nan = std::nanf("");
    // In the first row, 1000 is 24 away from both 1024 wide modes, and height 768 is 68 from 700
    // against 100 for 600. In the second, both heights are 68 away, so the later mode wins. In the
    // truncation row, 1279 is 1 from 1278 and 2 from 1281; rounding to 1280 would pick 1281
    // instead. In the last row the 800 wide mode is not taken, and the expected width is 2^31, the
    // float to which 2147483647 also rounds.
    const NearestCase cases[] = {
        {"height breaks the width tie", {{800, 600}, {1024, 768}, {1024, 600}}, 1000.0f, 700.0f, 1024.0f, 768.0f},
        {"full tie: the later mode", {{1024, 768}, {1024, 632}}, 1024.0f, 700.0f, 1024.0f, 632.0f},
        {"a nearer width wins over any height", {{1100, 700}, {1050, 1400}}, 1024.0f, 700.0f, 1050.0f, 1400.0f},
        {"truncated, not rounded", {{1278, 720}, {1281, 720}}, 1279.9f, 720.0f, 1278.0f, 720.0f},
        {"an empty list keeps the truncated request", {}, 1279.9f, 720.5f, 1279.0f, 720.0f},
        {"NaN counts as 0", {{800, 600}, {1024, 768}}, nan, nan, 800.0f, 600.0f},
        {"too far from every mode", {{800, 600}}, 1e20f, 600.0f, 2147483648.0f, 600.0f},
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseModes(c.modes);
        float w = c.width, h = c.height;
        RenderDevice::FindNearestDisplayResolution(&w, &h);
        EXPECT_EQ(w, c.expectWidth);
        EXPECT_EQ(h, c.expectHeight);
    }
}

// An empty writes list means that no style write may happen; the final styles are compared even
// then.
struct StyleCase {
    const char* what;
    bool fullscreen;
    uint32_t style, exStyle;
    std::vector<std::string> writes;  // the SetWindowLong lines, in order
    uint32_t newStyle, newExStyle;
};

// Builds the journal line expected for one write, with a decimal index and unpadded upper-case
// hex: Write(-16, 0x90000000) gives "SetWindowLong -16 0x90000000". Eight digits and the
// terminator fit easily in the buffer.
std::string Write(int index, uint32_t value)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", value);
    return "SetWindowLong " + std::to_string(index) + " 0x" + hex;
}

// At most one write per style long, and none when the window already has what it should. Bits
// the rule does not name (visible, 0x10000000) stay as they are.
TEST_F(RenderDeviceModesTest, StyleChangesWriteEachLongAtMostOnce)
{
    using namespace os;
    const uint32_t visible = 0x10000000;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, which is why some rows below start with
    // just one of the two bits.
    const uint32_t windowed = WS_CAPTION | WS_MINIMIZEBOX;
    const uint32_t windowedEx = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    // Where both longs change, the style is written before the extended style, and the comparison
    // is sensitive to that order. Going windowed, a lone WS_BORDER is left alone while a lone
    // WS_DLGFRAME is completed to the full caption.
    const StyleCase cases[] = {
        {"windowed already", false, windowed | visible, windowedEx, {}, windowed | visible, windowedEx},
        {"a border without a dialog frame gets no caption", false, WS_BORDER | WS_MINIMIZEBOX, windowedEx, {},
         WS_BORDER | WS_MINIMIZEBOX, windowedEx},
        {"a dialog frame without a border gets the border", false, WS_DLGFRAME | WS_MINIMIZEBOX, windowedEx,
         {Write(GWL_STYLE, windowed)}, windowed, windowedEx},
        {"popup and topmost to windowed", false, WS_POPUP | visible, WS_EX_TOPMOST,
         {Write(GWL_STYLE, windowed | visible), Write(GWL_EXSTYLE, windowedEx)}, windowed | visible, windowedEx},
        {"only the popup bit goes", false, windowed | WS_POPUP, windowedEx, {Write(GWL_STYLE, windowed)}, windowed,
         windowedEx},
        {"full screen already", true, WS_POPUP | visible, WS_EX_TOPMOST, {}, WS_POPUP | visible, WS_EX_TOPMOST},
        {"windowed to full screen", true, windowed | visible, windowedEx,
         {Write(GWL_STYLE, WS_POPUP | visible), Write(GWL_EXSTYLE, WS_EX_TOPMOST)}, WS_POPUP | visible,
         WS_EX_TOPMOST},
        {"either caption bit drops both", true, WS_DLGFRAME | WS_POPUP, WS_EX_TOPMOST | WS_EX_WINDOWEDGE,
         {Write(GWL_STYLE, WS_POPUP), Write(GWL_EXSTYLE, WS_EX_TOPMOST)}, WS_POPUP, WS_EX_TOPMOST},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.what);
        HWND window = CreateWindow("game", WindowRect{0, 0, 64, 32}, c.style, c.exStyle,
                                   [](HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        RenderSettings::Get().mWindow = window;
        SetCallLogEnabled(true);
        // Drops what is already in the journal, such as lines from creating this window while
        // logging was still on from the previous row.
        TakeCallLog();
        if (c.fullscreen)
            RenderDevice::SetFullscreenStyle();
        else
            RenderDevice::SetWindowedStyle();
        EXPECT_EQ(test::LinesStartingWith(TakeCallLog(), "SetWindowLong"), c.writes);
        EXPECT_EQ(GetWindowStyle(window), c.newStyle);
        EXPECT_EQ(GetWindowExStyle(window), c.newExStyle);
        DestroyWindow(window);
        // Cleared so that TearDown does not destroy the same window again.
        RenderSettings::Get().mWindow = nullptr;
    }
}

TEST_F(RenderDeviceModesTest, StylesNeedTheGameWindow)
{
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    RenderDevice::SetWindowedStyle();
    RenderDevice::SetFullscreenStyle();
    // The whole journal must be empty, not just free of style writes, so a null window may not
    // lead to any logged call.
    EXPECT_TRUE(os::TakeCallLog().empty());
}

} // namespace
