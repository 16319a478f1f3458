// The window sink on a real X display (the tests run under a virtual X server): a back buffer of
// four coloured quadrants is presented through the device, the whole screen is dumped with xwd,
// and an independent reader finds each quadrant on the screen. Closing, resizing, full screen
// and the refusals (no display, no library, a library without SDL's functions) are driven here
// too.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/Direct3D.h"
#include "platform/display/Display.h"
#include "platform/window/OsWindow.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3d;

// Top-left, top-right, bottom-left and bottom-right; none of them black or white, the colours of
// the empty screen.
constexpr std::array<uint32_t, 4> kQuadrants = {0xD02030, 0x20B040, 0x3040C0, 0xE0D010};
constexpr std::array<uint32_t, 4> kOtherQuadrants = {0x8040A0, 0x10A0A0, 0xC08020, 0x606060};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    long count = 0;
    bool operator==(const Box& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom && count == o.count;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ") x" << b.count;
}

// A solid rectangle of the given place and size.
Box Solid(int left, int top, int width, int height)
{
    return {left, top, left + width, top + height, (long)width * height};
}

std::vector<std::string> sLines;
void CaptureLine(const char* line) { sLines.push_back(line); }

std::string RunText(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class DisplayWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetForTests();
        os::ResetWindowSystem();
        os::SetDesktopSize(1280, 800);
        sLines.clear();
        os::display::SetReportHook(&CaptureLine);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests run on an X display";
    }

    void TearDown() override
    {
        os::display::Uninstall();
        os::display::SetReportHook(nullptr);
        if (mDevice)
            mDevice->Release();
        if (mD3D)
            mD3D->Release();
        mDevice = nullptr;
        mD3D = nullptr;
        if (sWindow)
            os::DestroyWindow(sWindow);
        sWindow = nullptr;
        ResetForTests();
        os::ResetWindowSystem();
    }

    static os::HWND GameWindow() { return sWindow; }

    void MakeWindow(int left, int top, int width, int height)
    {
        sWindow = os::CreateWindow("Probe Window", os::WindowRect{left, top, left + width, top + height}, 0, 0,
                                   [](os::HWND w, uint32_t m, uint64_t wp, int64_t lp) {
                                       return os::DefWindowProc(w, m, wp, lp);
                                   });
    }

    // A device on the window: windowed with the back buffer's size, or full screen.
    void MakeDevice(UINT width, UINT height, bool windowed = true, D3DFORMAT format = D3DFMT_X8R8G8B8)
    {
        mD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(mD3D, nullptr);
        mParams.BackBufferWidth = width;
        mParams.BackBufferHeight = height;
        mParams.BackBufferFormat = format;
        mParams.BackBufferCount = 1;
        mParams.Windowed = windowed;
        ASSERT_EQ(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, sWindow, D3DCREATE_MIXED_VERTEXPROCESSING, &mParams, &mDevice),
                  D3D_OK);
    }

    // Clears the back buffer's four quadrants to the colours.
    void DrawQuadrants(const std::array<uint32_t, 4>& colours)
    {
        const int32_t w = (int32_t)mParams.BackBufferWidth, h = (int32_t)mParams.BackBufferHeight;
        const RECT quadrants[4] = {{0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2}, {0, h / 2, w / 2, h}, {w / 2, h / 2, w, h}};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(mDevice->Clear(1, &quadrants[i], D3DCLEAR_TARGET, 0xFF000000u | colours[i], 1.0f, 0), D3D_OK);
    }

    // Dumps the screen (or the window of that title) and answers where each colour lies.
    std::map<uint32_t, Box> Regions(const std::array<uint32_t, 4>& colours, const std::string& windowName = "")
    {
        const std::string dump = mFolder.mPath + "/screen.xwd";
        const std::string which = windowName.empty() ? "-root" : "-name '" + windowName + "'";
        const std::string xwd = "xwd -silent " + which + " -out " + dump;
        EXPECT_EQ(std::system(xwd.c_str()), 0) << xwd;
        std::string command = std::string(QV_PYTHON3) + " " QV_TEST_SOURCE_DIR "/platform/display/xwd_regions.py " + dump;
        char hex[8];
        for (uint32_t c : colours) {
            std::snprintf(hex, sizeof hex, "%06X", c);
            command += std::string(" ") + hex;
        }
        std::istringstream text(RunText(command));
        std::map<uint32_t, Box> found;
        std::string name;
        while (text >> name) {
            if (name == "size") {
                text >> mDumpWidth >> mDumpHeight;
                continue;
            }
            std::string first;
            text >> first;
            Box box;
            if (first != "none") {
                box.left = std::stoi(first);
                text >> box.top >> box.right >> box.bottom >> box.count;
            }
            found[(uint32_t)std::stoul(name, nullptr, 16)] = box;
        }
        return found;
    }

    // The four quadrants fill the rectangle exactly, in their order.
    void ExpectQuadrantsAt(int left, int top, int width, int height, const std::array<uint32_t, 4>& colours,
                           const std::string& windowName = "")
    {
        std::map<uint32_t, Box> found = Regions(colours, windowName);
        const int hw = width / 2, hh = height / 2;
        const Box expected[4] = {Solid(left, top, hw, hh), Solid(left + hw, top, width - hw, hh),
                                 Solid(left, top + hh, hw, height - hh),
                                 Solid(left + hw, top + hh, width - hw, height - hh)};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(found[colours[i]], expected[i]) << "quadrant " << i;
    }

    static inline os::HWND sWindow = nullptr;
    IDirect3D9* mD3D = nullptr;
    IDirect3DDevice9* mDevice = nullptr;
    D3DPRESENT_PARAMETERS mParams;
    test::TempFolder mFolder{"qv_display"};
    int mDumpWidth = 0, mDumpHeight = 0;
};

TEST_F(DisplayWindow, ShowsEachQuadrantAtTheWindowsPlaceWithItsExactColour)
{
    MakeWindow(40, 50, 320, 200);
    MakeDevice(320, 200);
    os::display::DisplaySink* sink = os::display::Install(&GameWindow);
    ASSERT_NE(sink, nullptr) << (sLines.empty() ? "" : sLines[0]);
    EXPECT_EQ(GetPresentSink(), sink);
    DrawQuadrants(kQuadrants);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(sink->HasWindow());
    EXPECT_EQ(sink->FramesShown(), 1u);
    ExpectQuadrantsAt(40, 50, 320, 200, kQuadrants);
    EXPECT_EQ(mDumpWidth, 1280);
    EXPECT_EQ(mDumpHeight, 800);
    // The window carries the game window's title: the dump of the window of that name is the picture alone.
    ExpectQuadrantsAt(0, 0, 320, 200, kQuadrants, "Probe Window");
    EXPECT_EQ(mDumpWidth, 320);
    // The engine's own desktop image is made before the sink runs, as without it.
    const Image& desktop = Desktop();
    const uint8_t* texel = &desktop.pixels[((size_t)50 * desktop.width + 40) * 4];
    EXPECT_EQ(texel[0] | texel[1] << 8 | texel[2] << 16, (int)kQuadrants[0]);
    EXPECT_TRUE(sLines.empty());
}

// A 640 x 360 back buffer in a 1280 x 720 window: each quadrant twice as wide and high. A back
// buffer with alpha shows the same (alpha is not shown, so nothing is blended).
TEST_F(DisplayWindow, ScalesTheBackBufferToTheWindow)
{
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        MakeWindow(0, 0, 1280, 720);
        MakeDevice(640, 360, true, format);
        ASSERT_NE(os::display::Install(&GameWindow), nullptr);
        DrawQuadrants(kQuadrants);
        // Alpha 0 everywhere but in the first quadrant.
        const RECT rest[3] = {{320, 0, 640, 180}, {0, 180, 320, 360}, {320, 180, 640, 360}};
        for (int i = 0; i < 3; ++i)
            mDevice->Clear(1, &rest[i], D3DCLEAR_TARGET, kQuadrants[i + 1], 1.0f, 0);
        ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ExpectQuadrantsAt(0, 0, 1280, 720, kQuadrants);
        TearDown();
        SetUp();
    }
}

// Full screen shows a window of the display mode's size at the top-left corner.
TEST_F(DisplayWindow, FullScreenIsAWindowOfTheModesSize)
{
    MakeWindow(100, 100, 320, 200);
    MakeDevice(800, 600, false);
    ASSERT_NE(os::display::Install(&GameWindow), nullptr);
    DrawQuadrants(kQuadrants);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ExpectQuadrantsAt(0, 0, 800, 600, kQuadrants);
}

// A reset to another client size (as after SetScreenSize) resizes the window; the next frame
// fills it.
TEST_F(DisplayWindow, FollowsAResetToAnotherClientSize)
{
    MakeWindow(40, 50, 320, 200);
    MakeDevice(320, 200);
    ASSERT_NE(os::display::Install(&GameWindow), nullptr);
    DrawQuadrants(kQuadrants);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    ASSERT_TRUE(os::SetWindowPos(sWindow, nullptr, 60, 30, 480, 300, os::SWP_NOZORDER));
    mParams.BackBufferWidth = 480;
    mParams.BackBufferHeight = 300;
    ASSERT_EQ(mDevice->Reset(&mParams), D3D_OK);
    DrawQuadrants(kOtherQuadrants);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ExpectQuadrantsAt(60, 30, 480, 300, kOtherQuadrants);
    // Nothing of the first frame is left on the screen.
    for (const auto& [colour, box] : Regions(kQuadrants))
        EXPECT_EQ(box.count, 0) << std::hex << colour;
}

// Closing the window puts WM_CLOSE in the game window's queue; later frames show nothing and
// the run goes on.
TEST_F(DisplayWindow, ClosingTheWindowPostsCloseToTheGameWindow)
{
    MakeWindow(40, 50, 320, 200);
    MakeDevice(320, 200);
    os::display::DisplaySink* sink = os::display::Install(&GameWindow);
    ASSERT_NE(sink, nullptr);
    DrawQuadrants(kQuadrants);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(sink->HasWindow());
    EXPECT_EQ(os::GetQueuedMessageCount(), 0u);

    // The close the desktop sends when the player closes the window.
    void* library = dlopen(os::display::kLibraryName, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto pushEvent = reinterpret_cast<decltype(&SDL_PushEvent)>(dlsym(library, "SDL_PushEvent"));
    ASSERT_NE(pushEvent, nullptr);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = sink->WindowId();
    ASSERT_EQ(pushEvent(&close), 1);
    dlclose(library);

    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_FALSE(sink->HasWindow());
    os::Msg msg;
    ASSERT_TRUE(os::PeekMessage(&msg, true));
    EXPECT_EQ(msg.hwnd, sWindow);
    EXPECT_EQ(msg.message, os::WM_CLOSE);
    EXPECT_FALSE(os::PeekMessage(&msg, false));
    // The game ends its window as when the player closes it.
    os::DispatchMessage(&msg);
    EXPECT_FALSE(os::IsWindow(sWindow));

    // Later presents show nothing and post nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(sink->FramesShown(), 1u);
    EXPECT_EQ(os::GetQueuedMessageCount(), 0u);
    for (const auto& [colour, box] : Regions(kQuadrants))
        EXPECT_EQ(box.count, 0) << std::hex << colour;
    sWindow = nullptr;
}

// Without a display, without the library, or with a library that lacks a function the window
// needs, one line is written, no sink is installed and the device presents headless as before.
TEST_F(DisplayWindow, RefusesWithOneLineAndPresentsHeadless)
{
    struct Case {
        const char* name;
        std::string library;
        bool display;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no display", os::display::kLibraryName, false, "no display"},
        {"missing library", "libSDL2-missing-0.0.so.0", true, "libSDL2-missing-0.0.so.0: cannot open shared object file"},
        {"missing function", QV_DISPLAY_PARTIAL_LIBRARY, true, " has no SDL_GetError"},
    };
    const std::string display = std::getenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sLines.clear();
        if (!c.display)
            unsetenv("DISPLAY");
        MakeWindow(40, 50, 64, 32);
        MakeDevice(64, 32);
        EXPECT_EQ(os::display::Install(&GameWindow, c.library.c_str()), nullptr);
        setenv("DISPLAY", display.c_str(), 1);
        ASSERT_EQ(sLines.size(), 1u);
        EXPECT_EQ(sLines[0].rfind("Display: no window (", 0), 0u) << sLines[0];
        EXPECT_NE(sLines[0].find(c.reason), std::string::npos) << sLines[0];
        EXPECT_TRUE(sLines[0].ends_with("), running headless")) << sLines[0];
        EXPECT_EQ(GetPresentSink(), nullptr);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
        EXPECT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(Desktop().pixels[((size_t)50 * Desktop().width + 40) * 4], 0x56);
        EXPECT_EQ(sLines.size(), 1u);
        TearDown();
        SetUp();
    }
    // The partial library's SDL_Init was never called: every function is resolved first.
    void* partial = dlopen(QV_DISPLAY_PARTIAL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(partial, nullptr);
    const int* calls = static_cast<const int*>(dlsym(partial, "gPartialSdlInitCalls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(*calls, 0);
    dlclose(partial);
}

} // namespace
