// Frame brackets, letter-boxing, clears and render-target copies of the render device, on a
// device of the window's size, read from the stand-in's journal and from the pixels it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"

namespace {

using namespace os::d3d;

// A pixel rectangle as corner plus size, shared by pictures, bars and viewports. Its members have
// no defaults, so a Box declared without braces holds nothing usable until a call has written
// every field.
struct Box {
    int x, y, width, height;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// Lets a failed EXPECT_EQ print the two rectangles as numbers; it sits in the same namespace as
// Box so that argument-dependent lookup finds it from inside GoogleTest.
std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.x << ", " << b.y << ", " << b.width << ", " << b.height << ")";
}

// Render settings, the device and the desktop size are process-wide, so the fixture resets them
// around each test. The helpers divide the work: OpenDevice makes a window with its device,
// StartJournal and TakeCalls bracket the calls under test, and the rest read state and pixels
// back.
class RenderDeviceFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::d3d::ResetForTests();
        RenderSettings::ResetForTests();
    }
    void TearDown() override
    {
        // StartJournal switches the log on and no test switches it off again, so that happens
        // here.
        os::SetCallLogEnabled(false);
        // The device goes before the window it was created on; OpenDevice keeps the same order
        // when it replaces a pair.
        RenderDevice::Shutdown();
        if (mWindow)
            os::DestroyWindow(mWindow);
        RenderSettings::ResetForTests();
        os::d3d::ResetForTests();
        // OpenDevice may have enlarged the desktop, for instance to 2560 columns, and the next
        // test must not inherit that.
        os::SetDesktopSize(1920, 1080);
    }

    // A windowed device whose back buffer is the window's client size.
    IDirect3DDevice9* OpenDevice(int width, int height)
    {
        // Tests call this in loops, so an earlier device and window are torn down first, and the
        // pointer returned before is then dead. Settings are not reset here: a letter-box flag or
        // clear colour set for one pass is still in force when the next device is created.
        if (mWindow) {
            RenderDevice::Shutdown();
            os::DestroyWindow(mWindow);
        }
        mWindow = os::CreateWindow("frame", os::WindowRect{0, 0, width, height}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        // Without preferences the device keeps the Window Size setting: make it the window's, on
        // a desktop that holds it.
        RenderSettings::Get().mWindowSize = Vector2((float)width, (float)height);
        // Only ever grows past 1920x1080: a 2560x1080 window gets a 2560x1080 desktop, while a
        // 64x32 one leaves the usual size.
        os::SetDesktopSize(std::max(width, 1920), std::max(height, 1080));
        // GoogleTest's ASSERT macros need a function returning void, so a failed creation is only
        // recorded here and the caller still receives whatever mpDevice holds.
        EXPECT_TRUE(RenderDevice::CreateDevice(mWindow));
        return RenderSettings::Get().mpDevice;
    }

    // Switches recording on and then throws away what both logs already hold, so the next
    // TakeCalls sees only calls made after this point. Set-up work such as opening a device or
    // filling a surface therefore belongs before it.
    static void StartJournal()
    {
        os::SetCallLogEnabled(true);
        TakeCallRecords();
        os::TakeCallLog();
    }

    // Returns the device records only; the operating system's log is emptied alongside and its
    // contents dropped.
    static std::vector<CallRecord> TakeCalls()
    {
        os::TakeCallLog();
        return TakeCallRecords();
    }

    // Keeps the order of the calls and leaves out their arguments, so a comparison checks both
    // which calls were made and their sequence.
    static std::vector<std::string> Methods(const std::vector<CallRecord>& calls)
    {
        std::vector<std::string> names;
        for (const CallRecord& c : calls)
            names.push_back(c.method);
        return names;
    }

    // Reads the viewport the device really holds, not the one RenderDevice reports; the two can
    // differ once letter-boxing has been switched off. The unsigned fields are cast so that they
    // compare with a Box.
    static Box Viewport(IDirect3DDevice9* device)
    {
        const D3DVIEWPORT9& v = device->GetLiveState().viewport;
        return Box{(int)v.X, (int)v.Y, (int)v.Width, (int)v.Height};
    }

    // The texel at (x, y) of a 32-bit surface as a D3DCOLOR (alpha in the top byte).
    static uint32_t Texel(IDirect3DSurface9* surface, uint32_t x, uint32_t y)
    {
        uint32_t word;
        // Pitch is the byte length of a row and may exceed width * 4, so rows are stepped by it.
        // memcpy avoids alignment and aliasing trouble. Nothing checks x and y, so callers must
        // stay inside the surface.
        std::memcpy(&word, surface->Bits() + y * surface->Pitch() + x * 4, 4);
        return word;
    }

    // The first row in [from, to) of column 0 whose texel differs from `expected`, or -1.
    static int FirstRowNot(IDirect3DSurface9* surface, uint32_t from, uint32_t to, uint32_t expected)
    {
        // Each row is sampled at its left edge, middle and right edge (0, 512 and 1023 for 1024
        // columns), so a clear that stops short on either side is noticed. An empty range gives
        // -1; the width must be at least 1, or Width() - 1 wraps.
        for (uint32_t y = from; y < to; ++y)
            for (uint32_t x : {0u, surface->Width() / 2, surface->Width() - 1})
                if (Texel(surface, x, y) != expected)
                    return (int)y;
        return -1;
    }

    // COM offers no way to read a count directly, but Release returns what is left, so a matched
    // AddRef and Release yields the current count and leaves it unchanged. The object must not be
    // null.
    static int RefCount(Object* object)
    {
        object->AddRef();
        return (int)object->Release();
    }

    // Null until OpenDevice runs, which is how OpenDevice and TearDown know whether there is a
    // window to destroy.
    os::HWND mWindow = nullptr;
};

// One back-buffer size with its expected results. The top and bottom boxes are compared only when
// bars is true, so rows without bars leave them empty.
struct LetterBoxCase {
    int width, height;
    Box picture;
    bool bars;
    Box top, bottom;
};

// Exact rows: R is a little under 9/16, so 1280 columns give 719 rows, and 16:9 back buffers
// have bars of 0 rows; wider back buffers lose columns instead and have no bars; a single odd
// row (1280x722) is below the two rows a bar needs.
const LetterBoxCase kLetterBoxCases[] = {
    {1024, 768, {0, 96, 1024, 575}, true, {0, 0, 1024, 96}, {0, 672, 1024, 96}},
    {1280, 1024, {0, 152, 1280, 719}, true, {0, 0, 1280, 152}, {0, 872, 1280, 152}},
    {800, 600, {0, 75, 800, 449}, true, {0, 0, 800, 75}, {0, 525, 800, 75}},
    {1920, 1080, {0, 0, 1920, 1079}, false, {}, {}},
    {1280, 720, {0, 0, 1280, 719}, false, {}, {}},
    {1280, 722, {0, 1, 1280, 719}, false, {}, {}},
    {2560, 1080, {320, 0, 1920, 1080}, false, {}, {}},
    {1366, 768, {0, 0, 1365, 768}, false, {}, {}},
};

// Works from sizes alone, with no device open. For 1024x768 the picture has 575 rows, leaving 193;
// half, rounded down, is 96. The picture covers rows 96 to 670 and the bottom bar starts at 768 -
// 96 = 672, so row 671 belongs to neither. For 2560x1080 the 640 spare columns split into 320 on
// each side.
TEST_F(RenderDeviceFrameTest, LetterBoxPictureAndBars)
{
    for (const LetterBoxCase& c : kLetterBoxCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        Box picture;
        // The row count comes back through an unsigned pointer, so it cannot be written straight
        // into the Box's int height.
        unsigned rows = 0;
        RenderDevice::ComputeLetterBox(c.width, (unsigned)c.height, &picture.x, &picture.y, &picture.width, &rows);
        picture.height = (int)rows;
        EXPECT_EQ(picture, c.picture);

        Box top{}, bottom{};
        EXPECT_EQ(RenderDevice::GetLetterBoxTopBar(c.width, c.height, &top.x, &top.y, &top.width, &top.height), c.bars);
        EXPECT_EQ(RenderDevice::GetLetterBoxBottomBar(c.width, c.height, &bottom.x, &bottom.y, &bottom.width,
                                                      &bottom.height),
                  c.bars);
        if (c.bars) {
            EXPECT_EQ(top, c.top);
            EXPECT_EQ(bottom, c.bottom);
        }
    }
}

// A minimised window's zero sides: an empty picture, and no undefined conversion on the way.
TEST_F(RenderDeviceFrameTest, DegenerateBackBuffersGiveEmptyPictures)
{
    for (const Box& size : {Box{0, 0, 0, 0}, Box{0, 0, 640, 0}, Box{0, 0, 0, 480}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        Box picture;
        // Starts at 99 so that a zero row count can only have been written by the call.
        unsigned rows = 99;
        RenderDevice::ComputeLetterBox(size.width, (unsigned)size.height, &picture.x, &picture.y, &picture.width,
                                       &rows);
        // One zero side is enough to make the picture empty; which side it is, and where the
        // picture lies, is left open.
        EXPECT_TRUE(picture.width == 0 || rows == 0);
    }
}

// BeginScene puts the picture's viewport on the device, and the drawing rectangle the rest of the
// engine maps pixels by is that viewport; without letter-boxing it is the client rectangle.
TEST_F(RenderDeviceFrameTest, ScenesOpenOnTheLetterBoxViewportAndReportIt)
{
    // One case of each shape: 1024x768 has bars above and below, 2560x1080 loses columns left and
    // right.
    for (const LetterBoxCase& c : {kLetterBoxCases[0], kLetterBoxCases[6]}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        IDirect3DDevice9* device = OpenDevice(c.width, c.height);
        RenderDevice::SetLetterBoxActive(true);
        ASSERT_TRUE(RenderDevice::BeginScene());
        EXPECT_EQ(Viewport(device), c.picture);
        // Rect takes both x edges before both y edges, so the 1024x768 picture is Rect(0, 1024,
        // 96, 671), not corner and size.
        EXPECT_EQ(RenderDevice::GetViewportRect(), Rect(c.picture.x, c.picture.x + c.picture.width, c.picture.y,
                                                        c.picture.y + c.picture.height));
        EXPECT_EQ(RenderDevice::EndScene(), D3D_OK);

        RenderDevice::SetLetterBoxActive(false);
        // The reported rectangle follows the flag at once, while the device keeps the boxed
        // viewport through the next BeginScene. Only SetFullViewport brings the two together
        // again.
        EXPECT_EQ(RenderDevice::GetViewportRect(), Rect(0, c.width, 0, c.height));
        ASSERT_TRUE(RenderDevice::BeginScene());
        EXPECT_EQ(Viewport(device), c.picture) << "no viewport is set without letter-boxing";
        RenderDevice::EndScene();
        RenderDevice::SetFullViewport();
        EXPECT_EQ(Viewport(device), (Box{0, 0, c.width, c.height}));
    }
}

// The refused call leaves no record, so five calls give four entries. EndScene must clear the
// inside-scene mark, or the third BeginScene would be refused as well. No SetViewport appears
// because letter-boxing is off.
TEST_F(RenderDeviceFrameTest, ASecondBeginSceneAnswersFalseAndCallsNothing)
{
    OpenDevice(64, 32);
    StartJournal();
    EXPECT_TRUE(RenderDevice::BeginScene());
    EXPECT_FALSE(RenderDevice::BeginScene());
    EXPECT_EQ(RenderDevice::EndScene(), D3D_OK);
    EXPECT_TRUE(RenderDevice::BeginScene());
    RenderDevice::EndScene();
    EXPECT_EQ(Methods(TakeCalls()), (std::vector<std::string>{"Device.BeginScene", "Device.EndScene",
                                                              "Device.BeginScene", "Device.EndScene"}));
}

TEST_F(RenderDeviceFrameTest, WithoutADeviceNothingReachesTheDevice)
{
    // Both flags are set by hand so that the missing device is what stops the calls: with
    // letter-boxing off, ClearLetterBoxBars would do nothing anyway, and EndScene needs a mark to
    // clear.
    RenderSettings::Get().mbLetterBox = true;
    RenderSettings::Get().mbInsideScene = true;
    StartJournal();
    EXPECT_EQ(RenderDevice::EndScene(), 0);
    EXPECT_FALSE(RenderSettings::Get().mbInsideScene) << "the mark is cleared without a device too";
    // The mark has just been cleared, so this false comes from the missing device and not from an
    // open scene.
    EXPECT_FALSE(RenderDevice::BeginScene());
    RenderDevice::ClearScreen();
    RenderDevice::ClearDepth();
    RenderDevice::ClearTarget(true, Color());
    RenderDevice::ClearLetterBoxBars();
    RenderDevice::SetFullViewport();
    EXPECT_EQ(RenderDevice::GetBackBufferSurface(), nullptr);
    EXPECT_EQ(RenderDevice::GetViewportRect(), Rect());
    EXPECT_TRUE(TakeCalls().empty());
}

// The bars become black with alpha 0; the picture, and the one row between it and the bottom
// bar (671), keep what was there. The viewport is left on the bottom bar.
TEST_F(RenderDeviceFrameTest, BarClearsLeaveThePictureAndTheOddRow)
{
    IDirect3DDevice9* device = OpenDevice(1024, 768);
    RenderSettings::Get().mClearColor = Color(1.0f, 0.5f, 0.0f, 1.0f);
    // Done while letter-boxing is still off, so every row, bars included, starts in the picture's
    // colour and a bar row that was missed would show.
    RenderDevice::ClearScreen();
    RenderSettings::Get().mbLetterBox = true;
    StartJournal();
    RenderDevice::ClearLetterBoxBars();
    const std::vector<CallRecord> calls = TakeCalls();
    ASSERT_EQ(Methods(calls), (std::vector<std::string>{"Device.SetViewport", "Device.Clear", "Device.SetViewport",
                                                        "Device.Clear"}));
    // The arguments are rectangle count, flags, colour, Z and stencil. With a count of 0 Clear
    // fills the current viewport, which is why a SetViewport comes before each one.
    EXPECT_EQ(calls[1].args, (std::vector<double>{0, D3DCLEAR_TARGET, 0, 1.0, 0}));
    EXPECT_EQ(Viewport(device), (Box{0, 672, 1024, 96}));

    IDirect3DSurface9* back = RenderDevice::GetBackBufferSurface();
    ASSERT_NE(back, nullptr);
    // 0.5 * 255 is 127.5, cut to 127 or 0x7F; the top byte is 0 although the clear colour's alpha
    // is 1.
    const uint32_t picture = 0x00FF7F00;
    EXPECT_EQ(FirstRowNot(back, 0, 96, 0), -1);
    EXPECT_EQ(FirstRowNot(back, 96, 672, picture), -1);
    EXPECT_EQ(FirstRowNot(back, 672, 768, 0), -1);
    // GetBackBufferSurface hands its caller a reference that must be released; pointers read from
    // GetLiveState are not released in these tests.
    back->Release();
}

TEST_F(RenderDeviceFrameTest, NoBarIsClearedWithoutBothBarsOrWithoutLetterBoxing)
{
    // 1280x720 has a single spare row, which makes bars of 0 rows, and 2560x1080 gives up columns
    // instead. The 1024x768 device below does have bars, so there only the flag prevents the
    // clears.
    for (const Box& size : {Box{0, 0, 1280, 720}, Box{0, 0, 2560, 1080}}) {
        OpenDevice(size.width, size.height);
        RenderSettings::Get().mbLetterBox = true;
        StartJournal();
        RenderDevice::ClearLetterBoxBars();
        EXPECT_TRUE(TakeCalls().empty()) << size.width;
    }
    OpenDevice(1024, 768);
    RenderSettings::Get().mbLetterBox = false;
    StartJournal();
    RenderDevice::ClearLetterBoxBars();
    EXPECT_TRUE(TakeCalls().empty());
}

// While letter-boxed the whole window is cleared, bars included, and the picture's viewport is
// back afterwards. ClearScreen clears colour and depth, ClearDepth only the depth (Z 1.0).
TEST_F(RenderDeviceFrameTest, WholeWindowClearsWhileLetterBoxed)
{
    struct ClearCase {
        // RenderDevice's functions are static, so a plain function pointer lets both clears run
        // through the same body.
        void (*clear)();
        bool colour;
    };
    for (const ClearCase& c : {ClearCase{&RenderDevice::ClearScreen, true}, ClearCase{&RenderDevice::ClearDepth, false}}) {
        SCOPED_TRACE(c.colour ? "ClearScreen" : "ClearDepth");
        // Letter-boxing left on would make the new device start on the boxed viewport.
        RenderSettings::Get().mbLetterBox = false;
        IDirect3DDevice9* device = OpenDevice(1024, 768);
        // Seeds a colour and a depth of 0.0 that neither clear produces, straight through the
        // device while its viewport is still the whole window.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00123456, 0.0f, 0);
        RenderSettings::Get().mClearColor = Color(0.0f, 0.0f, 1.0f, 1.0f);
        RenderSettings::Get().mbLetterBox = true;
        // The scene is opened and closed only to put the boxed viewport on the device, giving the
        // clear something to restore.
        ASSERT_TRUE(RenderDevice::BeginScene());
        RenderDevice::EndScene();

        c.clear();
        EXPECT_EQ(Viewport(device), (Box{0, 96, 1024, 575}));
        IDirect3DSurface9* back = RenderDevice::GetBackBufferSurface();
        // Rows 0 to 767 take in both bars. After ClearDepth the seeded colour must still be there,
        // which shows that it leaves the target alone.
        EXPECT_EQ(FirstRowNot(back, 0, 768, c.colour ? 0x000000FFu : 0x00123456u), -1);
        back->Release();
        IDirect3DSurface9* depth = device->GetLiveState().depthStencil;
        // Rows 0 and 767 lie in the bars and 400 in the picture. Depth occupies the upper 24 bits,
        // so the shift drops the low byte and 1.0 reads as 0xFFFFFF.
        for (uint32_t y : {0u, 400u, 767u})
            EXPECT_EQ(Texel(depth, 5, y) >> 8, 0xFFFFFFu) << y;
    }
}

TEST_F(RenderDeviceFrameTest, ClearTargetPacksTheColourAndClearsOnlyTheViewport)
{
    IDirect3DDevice9* device = OpenDevice(64, 32);
    RenderSettings::Get().mClearColor = Color(0.0f, 1.0f, 0.0f, 1.0f);
    // With true the clear colour from the settings wins over the colour passed in: the surface
    // turns green, not white, as the last texel check confirms.
    RenderDevice::ClearTarget(true, Color(1.0f, 1.0f, 1.0f, 1.0f));
    // Covers columns 0 to 31 only, so column 40 must keep the green from the first clear.
    const D3DVIEWPORT9 left{0, 0, 32, 32, 0.0f, 1.0f};
    device->SetViewport(&left);
    StartJournal();
    RenderDevice::ClearTarget(false, Color(1.0f, 0.5f, 0.0f, 0.25f));
    const std::vector<CallRecord> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<double>{0, D3DCLEAR_TARGET, 0x00FF7F00, 1.0, 0}));

    IDirect3DSurface9* back = RenderDevice::GetBackBufferSurface();
    const uint8_t* bytes = back->Bits();
    // Read byte by byte to pin the memory order, which a comparison of whole words would not show.
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)), (std::vector<uint8_t>{0, 127, 255, 0}));  // B, G, R, A
    EXPECT_EQ(Texel(back, 40, 10), 0x0000FF00u) << "outside the viewport: the clear colour";
    back->Release();
}

// Each channel is multiplied by 255, cut towards zero and masked to eight bits: 0.999 gives
// 254.745 and so 0xFE, 0.004 gives 1.02 and so 1, 0.0039 gives 0.99 and so 0. Nothing is clamped
// to the 0 to 1 range, and alpha never reaches the result. The huge values end as 0xFF and 0x00,
// the low bytes of the largest and smallest int.
TEST_F(RenderDeviceFrameTest, ColourPackingTruncatesAndKeepsTheLowByte)
{
    struct PackCase {
        Color colour;
        uint32_t packed;
    };
    const float nan = std::nanf("");
    const PackCase cases[] = {
        {Color(1.0f, 0.5f, 0.0f, 0.25f), 0x00FF7F00},
        {Color(0.999f, 0.004f, 0.0039f, 1.0f), 0x00FE0100},
        {Color(2.0f, -0.5f, nan, 1.0f), 0x00FE8100},  // 510 & 0xFF, -127 & 0xFF, NaN as 0
        {Color(1e30f, -1e30f, 0.0f, 1.0f), 0x00FF0000},
    };
    for (const PackCase& c : cases)
        EXPECT_EQ(RenderDevice::PackClearColour(c.colour), c.packed) << std::hex << c.packed;
}

// A render-target texture takes the place of target 0; its level-0 surface is released again,
// so every reference count is back where it was once target 0 is the back buffer again.
TEST_F(RenderDeviceFrameTest, RenderTargetTextureIsClearedWithZZeroAndLeavesCountsAlone)
{
    IDirect3DDevice9* device = OpenDevice(64, 32);
    K5Texture texture;
    ASSERT_TRUE(texture.CreateRenderTarget(16, 16, true));
    IDirect3DTexture9* d3d = texture.GetD3DTexture();
    IDirect3DSurface9* back = RenderDevice::GetBackBufferSurface();
    IDirect3DSurface9* depth = device->GetLiveState().depthStencil;
    // Taken before the target changes, with the test's own reference to the back buffer already
    // included, so later counts must match exactly.
    const int textureRefs = RefCount(d3d), backRefs = RefCount(back), depthRefs = RefCount(depth);

    StartJournal();
    EXPECT_EQ(RenderDevice::SetRenderTargetTexture(&texture, true, true, Color(0.0f, 1.0f, 0.0f, 1.0f), 0), 0);
    const std::vector<CallRecord> calls = TakeCalls();
    ASSERT_EQ(Methods(calls), (std::vector<std::string>{"Device.SetRenderTarget", "Device.SetDepthStencilSurface",
                                                        "Device.Clear"}));
    // The single 0 is a null surface: the depth buffer is detached, so the back buffer's 64x32 one
    // is not left paired with a 16x16 target.
    EXPECT_EQ(calls[1].args, std::vector<double>{0});
    EXPECT_EQ(calls[2].args, (std::vector<double>{0, D3DCLEAR_TARGET, 0x0000FF00, 0.0, 0}));
    IDirect3DSurface9* level = device->GetLiveState().renderTargets[0];
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Container(), d3d);
    // The far corner is checked because Direct3D 9 resets the viewport to the whole new target, so
    // the clear must reach it.
    EXPECT_EQ(Texel(level, 15, 15), 0x0000FF00u);

    // The device holds a reference to the texture's surface while it is bound, so the old target
    // and depth buffer go back before the counts are compared.
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(depth);
    EXPECT_EQ(RefCount(d3d), textureRefs);
    EXPECT_EQ(RefCount(back), backRefs);
    EXPECT_EQ(RefCount(depth), depthRefs);

    // Neither flag: the target changes and nothing else happens.
    StartJournal();
    RenderDevice::SetRenderTargetTexture(&texture, false, false, Color(), 0);
    EXPECT_EQ(Methods(TakeCalls()), std::vector<std::string>{"Device.SetRenderTarget"});
    // The texture is destroyed when the test body ends, before TearDown shuts the device down, so
    // it is unbound first.
    device->SetRenderTarget(0, back);
    back->Release();
}

// A null pointer and a K5Texture that never had CreateRenderTarget called are both turned away
// before any device call, so the current target stays bound. CopyBackBufferToTexture returns
// nothing here, which leaves the empty journal as the evidence for it.
TEST_F(RenderDeviceFrameTest, RenderTargetCallsRefuseATextureWithoutAGpuTexture)
{
    OpenDevice(64, 32);
    K5Texture empty;
    StartJournal();
    EXPECT_EQ(RenderDevice::SetRenderTargetTexture(nullptr, true, true, Color(), 0), -1);
    EXPECT_EQ(RenderDevice::SetRenderTargetTexture(&empty, true, true, Color(), 0), -1);
    RenderDevice::CopyBackBufferToTexture(nullptr);
    RenderDevice::CopyBackBufferToTexture(&empty);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(RenderDeviceFrameTest, BackBufferCopiesIntoTheTextureAndReleasesBothSurfaces)
{
    OpenDevice(64, 32);
    RenderSettings::Get().mClearColor = Color(1.0f, 0.0f, 1.0f, 1.0f);
    RenderDevice::ClearScreen();
    K5Texture texture;
    // Half the back buffer's size in each direction, so the copy has to scale and not just move
    // texels.
    ASSERT_TRUE(texture.CreateRenderTarget(32, 16, false));
    IDirect3DTexture9* d3d = texture.GetD3DTexture();
    IDirect3DSurface9* back = RenderDevice::GetBackBufferSurface();
    ASSERT_EQ(back, RenderSettings::Get().mpDevice->GetLiveState().renderTargets[0]);
    // The copy fetches the back buffer and the texture's level itself, each with a new reference;
    // a forgotten Release would show as a count one too high.
    const int textureRefs = RefCount(d3d), backRefs = RefCount(back);

    StartJournal();
    RenderDevice::CopyBackBufferToTexture(&texture);
    const std::vector<CallRecord> calls = TakeCalls();
    ASSERT_EQ(Methods(calls), (std::vector<std::string>{"Device.GetBackBuffer", "Device.StretchRect"}));
    EXPECT_EQ(calls[1].args[2], (double)D3DTEXF_NONE);
    EXPECT_EQ(RefCount(d3d), textureRefs);
    EXPECT_EQ(RefCount(back), backRefs);

    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(d3d->GetSurfaceLevel(0, &level), D3D_OK);
    // Alpha is masked off, so only the colour is compared. This texel and the opposite corner,
    // (31, 15), together show that the whole texture was written.
    EXPECT_EQ(Texel(level, 0, 0) & 0x00FFFFFF, 0x00FF00FFu);
    EXPECT_EQ(Texel(level, 31, 15) & 0x00FFFFFF, 0x00FF00FFu);
    level->Release();
    back->Release();
}

} // namespace
