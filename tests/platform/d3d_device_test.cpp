// The 3D-device stand-in: formats and memory, pixels through Clear, StretchRect, Present and the
// front buffer, device loss and the Reset rules, injected failures, recordings, references and
// the sinks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DSinks.h"
#include "platform/d3d/Direct3D.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"

namespace {

using namespace os::d3d;

// A window at (100, 50) with a 64 x 32 client area and a windowed device on it, with a D24S8
// depth buffer.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetForTests();
        os::ResetWindowSystem();
        mWindow = os::CreateWindow("game", os::WindowRect{100, 50, 164, 82}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        mD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(mD3D, nullptr);
        // Zero sizes let the back buffer take the window's client area, here 164 - 100 = 64 by 82
        // - 50 = 32.
        mParams = Windowed(0, 0);
        ASSERT_EQ(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow, D3DCREATE_MIXED_VERTEXPROCESSING, &mParams, &mDevice),
                  D3D_OK);
    }

    // The device goes before the Direct3D object that made it, and the global state is reset last,
    // once both are released.
    void TearDown() override
    {
        // A test that releases the device itself sets mDevice to null, so it isn't released twice.
        if (mDevice)
            mDevice->Release();
        mD3D->Release();
        // The call log is global and a test may leave it on, so it is switched off here for
        // whatever runs next.
        os::SetCallLogEnabled(false);
        ResetForTests();
    }

    // Gives windowed parameters with one back buffer and an automatic depth buffer. For full
    // screen, callers set Windowed to 0 on the result.
    static D3DPRESENT_PARAMETERS Windowed(UINT width, UINT height)
    {
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return pp;
    }

    // Reads one 32-bit texel of a colour or depth surface. It takes its own lock, so the surface
    // must not be locked by the caller, and x and y must lie inside it, as neither is checked.
    static uint32_t Texel32(IDirect3DSurface9* s, uint32_t x, uint32_t y)
    {
        D3DLOCKED_RECT lr;
        EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
        uint32_t v;
        // Rows are Pitch bytes apart. With a pitch of 20, texel (2, 1) starts at byte 1 * 20 + 2 *
        // 4 = 28.
        std::memcpy(&v, (uint8_t*)lr.pBits + (size_t)y * lr.Pitch + x * 4, 4);
        s->UnlockRect();
        return v;
    }

    // Writes f(x, y) to each texel under a single lock. The callback is a plain function pointer,
    // so a lambda passed here can't capture. The function returns void because gtest's ASSERT
    // macros need that.
    static void Fill32(IDirect3DSurface9* s, uint32_t (*f)(uint32_t, uint32_t))
    {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
        D3DSURFACE_DESC d;
        s->GetDesc(&d);
        for (uint32_t y = 0; y < d.Height; ++y)
            for (uint32_t x = 0; x < d.Width; ++x) {
                const uint32_t v = f(x, y);
                std::memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch + x * 4, &v, 4);
            }
        s->UnlockRect();
    }

    // The surface comes with a reference that the caller must release. One still held makes a
    // later Reset fail with D3DERR_INVALIDCALL.
    IDirect3DSurface9* BackBuffer()
    {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s), D3D_OK);
        return s;
    }

    os::HWND mWindow = nullptr;
    IDirect3D9* mD3D = nullptr;
    IDirect3DDevice9* mDevice = nullptr;
    // Kept as a member because tests pass the same parameters to Reset later on.
    D3DPRESENT_PARAMETERS mParams;
};

// The right-hand sides are literals on purpose: comparing with the named constants would let a
// changed header value go unnoticed.
TEST(D3DNumbers, PinnedValuesThatReachFilesOrAreQuoted)
{
    EXPECT_EQ(D3DFMT_R8G8B8, 20u);
    EXPECT_EQ(D3DFMT_A8R8G8B8, 21u);
    EXPECT_EQ(D3DFMT_X8R8G8B8, 22u);
    // The DXT formats are their own names packed low byte first: 0x44 'D', 0x58 'X', 0x54 'T',
    // then the digit, 0x31 for '1'.
    EXPECT_EQ(D3DFMT_DXT1, 0x31545844u);
    EXPECT_EQ(D3DFMT_DXT2, 0x32545844u);
    EXPECT_EQ(D3DFMT_DXT3, 0x33545844u);
    EXPECT_EQ(D3DFMT_DXT4, 0x34545844u);
    EXPECT_EQ(D3DFMT_DXT5, 0x35545844u);
    EXPECT_EQ(D3DFMT_INDEX16, 101u);
    EXPECT_EQ(D3DFMT_INDEX32, 102u);
    EXPECT_EQ(D3DRS_ZENABLE, 7u);
    EXPECT_EQ(D3DRS_ZWRITEENABLE, 14u);
    EXPECT_EQ(D3DRS_CULLMODE, 22u);
    EXPECT_EQ(D3DRS_ZFUNC, 23u);
    EXPECT_EQ(D3DRS_CLIPPING, 136u);
    EXPECT_EQ(D3DRS_COLORWRITEENABLE, 168u);
    EXPECT_EQ(D3DRS_DEPTHBIAS, 195u);
    // Result codes are signed and failures have the top bit set, so they are cast before being
    // compared with an unsigned literal.
    EXPECT_EQ((uint32_t)D3DERR_INVALIDCALL, 0x8876086Cu);
    EXPECT_EQ((uint32_t)D3DERR_DEVICELOST, 0x88760868u);
    EXPECT_EQ((uint32_t)D3DERR_DEVICENOTRESET, 0x88760869u);
    EXPECT_EQ((uint32_t)D3DERR_OUTOFVIDEOMEMORY, 0x8876017Cu);
    // The high half tells pixel shaders (0xFFFF) from vertex shaders (0xFFFE). The low half holds
    // the major and minor version, a byte each, so 3.0 gives 0x0300.
    EXPECT_EQ(D3DPS_VERSION(3, 0), 0xFFFF0300u);
    EXPECT_EQ(D3DVS_VERSION(1, 1), 0xFFFE0101u);
}

TEST(D3DFormats, PitchesAndLevelSidesAtOddSides)
{
    struct Case {
        D3DFORMAT format;
        uint64_t pitch5;  // row pitch at width 5
        uint64_t bytes5x3;
    };
    // Plain formats give width times texel size, so 5 texels of 3 bytes make 15 with no padding.
    // DXT formats count 4 x 4 blocks, rounded up: width 5 needs two blocks and height 3 needs one
    // row, so DXT5 at 16 bytes a block gives 32 for both the pitch and the image.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 20, 60}, {D3DFMT_R8G8B8, 15, 45}, {D3DFMT_R5G6B5, 10, 30},
        {D3DFMT_L8, 5, 15},        {D3DFMT_A8L8, 10, 30},   {D3DFMT_DXT1, 16, 16},  // 2 x 1 blocks of 8
        {D3DFMT_DXT5, 32, 32},     {D3DFMT_D24S8, 20, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(RowPitch(c.format, 5), c.pitch5);
        EXPECT_EQ(ImageBytes(c.format, 5, 3), c.bytes5x3);
    }
    // 5 x 3 halves to 2 x 1 and then 1 x 1: three levels.
    EXPECT_EQ(FullChainLevels(5, 3), 3u);
    const uint32_t sides[][2] = {{5, 3}, {2, 1}, {1, 1}};
    // Each level halves the side, rounds down and stops at 1: side 3 goes 3, 1, 1, although 3 >> 2
    // would be 0.
    for (uint32_t level = 0; level < 3; ++level) {
        EXPECT_EQ(LevelSide(5, level), sides[level][0]);
        EXPECT_EQ(LevelSide(3, level), sides[level][1]);
    }
    // A 1 x 1 DXT level still holds one block.
    EXPECT_EQ(ImageBytes(D3DFMT_DXT1, 1, 1), 8u);
    // A 2 x 1 image fits in one block too, and a DXT3 block takes 16 bytes against DXT1's 8.
    EXPECT_EQ(ImageBytes(D3DFMT_DXT3, 2, 1), 16u);
    EXPECT_FALSE(IsKnownFormat((D3DFORMAT)27));  // R3G3B2 has no memory here
}

TEST_F(DeviceTest, TextureLevelsHoldTheirBytesThroughLocksSurfacesAndStretchRect)
{
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain, which for 5 x 3 is three levels.
    ASSERT_EQ(mDevice->CreateTexture(5, 3, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // For a block format the pitch is that of a row of blocks: two DXT1 blocks of 8 bytes, not 5
    // texels.
    EXPECT_EQ(lr.Pitch, 16);
    EXPECT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    texture->UnlockRect(0);
    texture->Release();

    IDirect3DTexture9* colour = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(5, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &colour, nullptr), D3D_OK);
    // The flat index used below works because the pitch of this format is exactly 5 * 4 = 20
    // bytes, with no gap between rows.
    ASSERT_EQ(colour->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int i = 0; i < 5 * 3; ++i)
        ((uint32_t*)lr.pBits)[i] = 0xFF000000u | (uint32_t)i;
    colour->UnlockRect(0);
    ASSERT_EQ(colour->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Locking again after an unlock must show the bytes written before. Index 7 is texel (2, 1),
    // since 1 * 5 + 2 = 7, and the surface check below reads that same texel.
    EXPECT_EQ(((uint32_t*)lr.pBits)[7], 0xFF000007u);
    colour->UnlockRect(0);

    // The level's surface shows the same memory.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(colour->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(Texel32(level, 2, 1), 0xFF000007u);

    // StretchRect copies it into a render target, same size: byte for byte.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(mDevice->CreateRenderTarget(5, 3, D3DFMT_A8R8G8B8, &target), D3D_OK);
    // Null rectangles mean the whole of both surfaces, and since the sizes match no filtering is
    // involved.
    ASSERT_EQ(mDevice->StretchRect(level, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(Texel32(target, x, y), 0xFF000000u | (y * 5 + x));
    // The texture lives while its level's surface is held.
    EXPECT_EQ(colour->Release(), 1u);
    // Texel (4, 2) is index 2 * 5 + 4 = 14, or 0x0E. It is still readable after the test gave up
    // its own reference to the texture.
    EXPECT_EQ(Texel32(level, 4, 2), 0xFF00000Eu);
    level->Release();
    target->Release();
    // Releasing the level's surface dropped the last hold on its texture, so none is left alive.
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Texture), 0);
}

// Render targets and depth surfaces on both sides of 2 MB (where their bytes move to a mapping
// of their own in unsanitized builds): fresh bytes are zero, a whole clear of an untouched one
// reaches its last texel, and every byte holds what is written.
TEST_F(DeviceTest, TargetsOfEverySizeStartZeroTakeWholeClearsAndHoldEveryByte)
{
    // At 1280 x 720 the back buffer and the depth buffer take 3,686,400 bytes each, which puts
    // both past the 2 MB mark.
    mParams = Windowed(1280, 720);
    ASSERT_EQ(mDevice->Reset(&mParams), D3D_OK);
    // How many 32-bit texels of the surface differ from `texel`.
    auto wrong = [](IDirect3DSurface9* s, uint32_t texel) {
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
        // The loop below walks the surface as one flat array, which is right only if rows follow
        // each other without padding.
        EXPECT_EQ((size_t)lr.Pitch, (size_t)desc.Width * 4);
        size_t n = 0;
        for (size_t i = 0; i < (size_t)desc.Width * desc.Height; ++i)
            n += ((const uint32_t*)lr.pBits)[i] != texel;
        s->UnlockRect();
        return n;
    };
    struct Case {
        const char* name;
        UINT width, height;  // 0: the back buffer
        bool texture;
    };
    // The limit is 2,097,152 bytes at 4 bytes a texel. 723 x 725 gives 2,096,700, just below it,
    // 1024 x 512 meets it exactly and 910 x 910 gives 3,312,400.
    const Case cases[] = {{"under 2 MB", 723, 725, false}, {"2 MB", 1024, 512, false},
                          {"past 2 MB", 910, 910, false},  {"texture past 2 MB", 910, 910, true},
                          {"texture of 1 MB", 512, 512, true}, {"back buffer", 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DSurface9* surface = nullptr;
        IDirect3DTexture9* texture = nullptr;
        if (c.texture) {
            ASSERT_EQ(mDevice->CreateTexture(c.width, c.height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                             D3DPOOL_DEFAULT, &texture, nullptr),
                      D3D_OK);
            ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
            // The level's surface keeps its texture alive, so the texture's own reference can go
            // at once and the surface is the one thing left to release.
            texture->Release();
        } else {
            surface = c.width ? nullptr : BackBuffer();
            if (c.width) {
                ASSERT_EQ(mDevice->CreateRenderTarget(c.width, c.height, D3DFMT_A8R8G8B8, &surface), D3D_OK);
            }
        }
        // This must run before anything is written, because it checks the bytes the surface was
        // created with.
        EXPECT_EQ(wrong(surface, 0), 0u);
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
        // One repeated byte makes each texel 0x5A5A5A5A whatever the byte order, and a byte lost
        // anywhere shows up as a wrong texel.
        std::memset(lr.pBits, 0x5A, (size_t)desc.Width * desc.Height * 4);
        surface->UnlockRect();
        EXPECT_EQ(wrong(surface, 0x5A5A5A5Au), 0u);
        surface->Release();
        // The clear check below is for plain render targets. Rows for textures and for the back
        // buffer end here.
        if (!c.width || c.texture)
            continue;

        // A second surface is made because the first has been locked and filled. The clear has to
        // meet one whose bytes nobody has touched.
        ASSERT_EQ(mDevice->CreateRenderTarget(c.width, c.height, D3DFMT_A8R8G8B8, &surface), D3D_OK);
        ASSERT_EQ(mDevice->SetRenderTarget(0, surface), D3D_OK);
        ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0), D3D_OK);
        EXPECT_EQ(wrong(surface, 0x80402010u), 0u);
        // The back buffer becomes the target again before the surface is released. Setting a
        // render target also resets the viewport to that target's size, and the depth clear after
        // the loop needs the full 1280 x 720.
        IDirect3DSurface9* back = BackBuffer();
        mDevice->SetRenderTarget(0, back);
        back->Release();
        surface->Release();
    }
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0x5A), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(mDevice->GetDepthStencilSurface(&depth), D3D_OK);
    // A depth texel holds depth in its high 24 bits and stencil in its low 8. Depth 1.0 is 2^24 -
    // 1 = 16777215.
    EXPECT_EQ(wrong(depth, (16777215u << 8) | 0x5Au), 0u);
    depth->Release();
}

TEST_F(DeviceTest, ClearWritesOnlyInsideTheViewport)
{
    // Origin (10, 4) and size 20 x 8 cover x 10 to 29 and y 4 to 11. The checks below read both
    // extreme corners and the texels just past the left, right and bottom edges.
    D3DVIEWPORT9 viewport{10, 4, 20, 8, 0.0f, 1.0f};
    ASSERT_EQ(mDevice->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00FF8040u, 0.5f, 7),
              D3D_OK);
    IDirect3DSurface9* back = BackBuffer();
    EXPECT_EQ(Texel32(back, 10, 4), 0x00FF8040u);
    EXPECT_EQ(Texel32(back, 29, 11), 0x00FF8040u);
    EXPECT_EQ(Texel32(back, 9, 4), 0u);
    EXPECT_EQ(Texel32(back, 30, 11), 0u);
    EXPECT_EQ(Texel32(back, 10, 12), 0u);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(mDevice->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(Texel32(depth, 15, 6), (8388608u << 8) | 7u);  // 0.5 of 2^24 - 1, rounded
    // The viewport bounds the depth and stencil clear as it does the colour clear.
    EXPECT_EQ(Texel32(depth, 0, 0), 0u);
    // A rectangle is cut to the viewport.
    const RECT rect{0, 0, 12, 5};
    // The rectangle ends before x 12 and y 5, and the viewport starts at (10, 4), so just texels
    // (10, 4) and (11, 4) change. Texel (12, 4) keeps the earlier colour, and (5, 2) lies in the
    // rectangle but outside the viewport.
    ASSERT_EQ(mDevice->Clear(1, &rect, D3DCLEAR_TARGET, 0x11223344u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(Texel32(back, 11, 4), 0x11223344u);
    EXPECT_EQ(Texel32(back, 12, 4), 0x00FF8040u);
    EXPECT_EQ(Texel32(back, 5, 2), 0u);
    depth->Release();
    back->Release();
}

TEST_F(DeviceTest, PresentPutsTheBackBufferAtTheClientRectangleAndTheFrontBufferReadsIt)
{
    IDirect3DSurface9* back = BackBuffer();
    // Each texel carries its own position, x in the green byte and y in the blue, so a value read
    // later tells which back buffer texel it came from.
    Fill32(back, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x << 8) | y; });
    back->Release();
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    D3DDISPLAYMODE mode;
    ASSERT_EQ(mDevice->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    IDirect3DSurface9* front = nullptr;
    // The front buffer is read as the whole desktop, so the receiving surface takes the display
    // mode's size and not the window's.
    ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front,
                                                   nullptr),
              D3D_OK);
    ASSERT_EQ(mDevice->GetFrontBufferData(0, front), D3D_OK);
    EXPECT_EQ(Texel32(front, 100, 50), 0xFF000000u);
    // Desktop (163, 81) less the window's origin (100, 50) is (63, 31), the last back buffer
    // texel: 0x3F and 0x1F.
    EXPECT_EQ(Texel32(front, 163, 81), 0xFF003F1Fu);
    EXPECT_EQ(Texel32(front, 99, 50), 0xFF000000u);  // black desktop outside the window
    EXPECT_EQ(Texel32(front, 164, 81), 0xFF000000u);

    // The window grows to 128 x 64 without a reset: the picture is stretched to it.
    os::SetWindowPos(mWindow, nullptr, 0, 0, 128, 64, os::SWP_NOMOVE | os::SWP_NOZORDER);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(mDevice->GetFrontBufferData(0, front), D3D_OK);
    // The 64 x 32 picture now fills 128 x 64, so each texel covers 2 x 2 pixels. Offset (21, 11)
    // halves to texel (10, 5), which gives 0x0A05.
    EXPECT_EQ(Texel32(front, 100 + 2 * 10 + 1, 50 + 2 * 5 + 1), 0xFF000A05u);
    // The last pixel of the larger window, offset (127, 63), still shows the last texel, (63, 31).
    EXPECT_EQ(Texel32(front, 227, 113), 0xFF003F1Fu);
    // A surface of another size is refused.
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(mDevice->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr), D3D_OK);
    EXPECT_EQ(mDevice->GetFrontBufferData(0, small), D3DERR_INVALIDCALL);
    small->Release();
    front->Release();
}

// A back buffer that was only cleared is presented without its texels being made; the desktop
// must then hold what the same colours written texel by texel give: the same window moves and
// colours, partly off the desktop, over and inside one another, and past the number of
// rectangles the desktop keeps before it makes its texels.
TEST_F(DeviceTest, ClearedBackBufferPresentsAsTheSameColoursWrittenTexelByTexel)
{
    // One frame: where the window is put, how large it is made, and the single colour its back
    // buffer holds when presented.
    struct Step {
        int32_t x, y, width, height;
        uint32_t colour;
    };
    std::vector<Step> steps = {
        {100, 50, 64, 32, 0x00FF8040u},
        {-30, 700, 90, 100, 0x11223344u},  // partly off the desktop
        {0, 0, 1024, 768, 0x80402010u},    // covers all before it
        {500, 300, 64, 32, 0x00FF0000u},   // inside the one before
        {510, 310, 64, 32, 0x0000FF00u},   // over a part of the one before
    };
    // Adds 20 more windows whose positions wrap around the desktop. For i = 0 the window is 40 x
    // 20 at (-40, -20), wholly off it. For i = 1 it is 70 x 30 at (13, 11) with colour 0x00204060
    // ^ 0x01000000 = 0x01204060.
    for (uint32_t i = 0; i < 20; ++i)
        steps.push_back({(int32_t)(i * 53 % 1100) - 40, (int32_t)(i * 31 % 800) - 20, 40 + (int32_t)(i % 3) * 30,
                         20 + (int32_t)(i % 4) * 10, 0x00102030u * (i + 1) ^ (i << 24)});

    // The desktop after the first `count` steps, read through the front buffer.
    auto desktopAfter = [&](size_t count, bool written) {
        // A fresh back buffer of the first window size, on a black desktop.
        os::SetWindowPos(mWindow, nullptr, 100, 50, 64, 32, os::SWP_NOZORDER);
        EXPECT_EQ(mDevice->Reset(&mParams), D3D_OK);
        // Both runs must start from the same black desktop, or the pictures left by the previous
        // run would show around the windows of this one.
        SetDesktopImage(Image());
        for (size_t i = 0; i < count; ++i) {
            const Step& s = steps[i];
            // The window changes without a reset, so each present stretches the back buffer to the
            // new size. With one colour throughout, stretching can't alter the result.
            os::SetWindowPos(mWindow, nullptr, s.x, s.y, s.width, s.height, os::SWP_NOZORDER);
            IDirect3DSurface9* back = BackBuffer();
            if (written) {
                // Fill32 takes a plain function pointer, so its lambda can't capture the step. The
                // colour goes through a static instead.
                static uint32_t sColour;
                sColour = s.colour;
                Fill32(back, [](uint32_t, uint32_t) { return sColour; });
            } else {
                EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, s.colour, 1.0f, 0), D3D_OK);
            }
            // Released on each pass, because a back buffer reference still held would make the
            // Reset of the next run fail.
            back->Release();
            EXPECT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
        return Desktop();
    };
    // The counts stop after each kind of overlap: one window, one partly off the desktop, a full
    // cover with a window inside it, then a partial overlap. 20 and 25 go on into the generated
    // steps.
    for (size_t count : {(size_t)1, (size_t)2, (size_t)4, (size_t)5, (size_t)20, steps.size()}) {
        SCOPED_TRACE(count);
        // The cleared run first: a written back buffer keeps its texels from then on.
        const Image cleared = desktopAfter(count, false);
        const Image written = desktopAfter(count, true);
        EXPECT_EQ(cleared.width, 1024u);
        EXPECT_EQ(cleared.height, written.height);
        EXPECT_TRUE(cleared.pixels == written.pixels);
    }
}

// Clears of the whole depth buffer that were never read compose as clears written in place do.
TEST_F(DeviceTest, WholeDepthClearsKeepWhatTheOtherFlagWrote)
{
    // Nothing reads the depth buffer between these clears. The first sets only the stencil and the
    // second only the depth, so the result must carry 0x5A from one and 0.5 from the other.
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0x5A), D3D_OK);
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0), D3D_OK);
    const RECT corner{0, 0, 2, 2};
    // A partial clear on top of the whole ones: the 2 x 2 corner gets stencil 3 and keeps depth
    // 0.5, while the rest keeps 0x5A.
    ASSERT_EQ(mDevice->Clear(1, &corner, D3DCLEAR_STENCIL, 0, 1.0f, 3), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(mDevice->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(Texel32(depth, 63, 31), (8388608u << 8) | 0x5Au);
    EXPECT_EQ(Texel32(depth, 1, 1), (8388608u << 8) | 3u);
    depth->Release();
}

// Once the depth buffer's words are held, each clear keeps the bits of the flag it leaves out.
TEST_F(DeviceTest, DepthClearsOfHeldWordsKeepTheOtherFlagsBits)
{
    const RECT corner{0, 0, 2, 2};
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);  // one repeated word
    // After this the corner's stencil differs from the rest, so one word can no longer stand for
    // the whole buffer.
    ASSERT_EQ(mDevice->Clear(1, &corner, D3DCLEAR_STENCIL, 0, 1.0f, 0x11), D3D_OK);  // the words are made
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(mDevice->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(Texel32(depth, 5, 3), 0xFFFFFF00u);
    EXPECT_EQ(Texel32(depth, 1, 1), 0xFFFFFF11u);
    // The rows run in order and each starts from what the one before left. The first ignores its
    // stencil argument 0x77 because the flag is absent, so 0x11 and 0x00 survive. The third passes
    // 0x1C3, of which only the low byte 0xC3 fits, and the last clears depth alone and keeps that
    // 0xC3.
    struct Case {
        DWORD flags;
        float z;
        DWORD stencil;
        uint32_t inside, outside;  // texel (1, 1), texel (5, 3)
    } cases[] = {
        {D3DCLEAR_ZBUFFER, 0.5f, 0x77, (8388608u << 8) | 0x11u, (8388608u << 8) | 0x00u},
        {D3DCLEAR_STENCIL, 0.0f, 0x5A, (8388608u << 8) | 0x5Au, (8388608u << 8) | 0x5Au},
        {D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 1.0f, 0x1C3, 0xFFFFFFC3u, 0xFFFFFFC3u},
        {D3DCLEAR_ZBUFFER, 0.0f, 0, 0x000000C3u, 0x000000C3u},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(mDevice->Clear(0, nullptr, c.flags, 0, c.z, c.stencil), D3D_OK);
        EXPECT_EQ(Texel32(depth, 1, 1), c.inside) << c.flags;
        EXPECT_EQ(Texel32(depth, 5, 3), c.outside) << c.flags;
    }
    depth->Release();
}

TEST_F(DeviceTest, LossAndTheResetRules)
{
    // While the device is lost, presenting, testing and resetting all give the same answer. A
    // reset can't succeed until ReturnDevice moves it to the not-reset state.
    LoseDevice();
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->Reset(&mParams), D3DERR_DEVICELOST);
    // State calls are accepted while lost; managed resources keep their memory.
    EXPECT_EQ(mDevice->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    ReturnDevice();
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    IDirect3DTexture9* target = nullptr;
    // Creation works while the device still waits for its reset, but a default-pool resource
    // blocks that reset until it is released.
    ASSERT_EQ(mDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    EXPECT_EQ(mDevice->Reset(&mParams), D3DERR_INVALIDCALL);
    target->Release();
    // An outstanding back buffer reference blocks the reset just as the default-pool texture did.
    IDirect3DSurface9* back = BackBuffer();
    EXPECT_EQ(mDevice->Reset(&mParams), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);  // a failed reset leaves it lost
    back->Release();
    // With both references gone, the same parameters that were refused twice are accepted.
    EXPECT_EQ(mDevice->Reset(&mParams), D3D_OK);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Full screen takes listed sizes only.
    D3DPRESENT_PARAMETERS full = Windowed(1000, 700);
    full.Windowed = 0;
    EXPECT_EQ(mDevice->Reset(&full), D3DERR_INVALIDCALL);
    full = Windowed(1280, 720);
    full.Windowed = 0;
    EXPECT_EQ(mDevice->Reset(&full), D3D_OK);
    D3DDISPLAYMODE mode;
    // Going full screen changes the adapter's own display mode, not just the device's back buffer.
    ASSERT_EQ(mD3D->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1280u);
    // The device window takes the new mode's size: its client area is the back buffer's.
    os::WindowRect client;
    // A client rectangle starts at (0, 0), so its right and bottom edges are its width and height.
    ASSERT_TRUE(os::GetClientRect(mWindow, &client));
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 720);
}

TEST_F(DeviceTest, InjectedFailuresAnswerTheirCodeAndCreateNothing)
{
    // Pairs an operation with a call that would reach it. The calls are lambdas so that each runs
    // only after its failure has been injected.
    struct Case {
        Op op;
        std::function<HRESULT()> call;
    };
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DDevice9* second = nullptr;
    // Gives the shader calls a non-null program pointer. Both calls are made under an injected
    // failure, so no shader comes out of it.
    static const DWORD kProgram = 1;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    const Case cases[] = {
        {Op::CreateTexture, [&] { return mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr); }},
        {Op::CreateSurface, [&] { return mDevice->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr); }},
        {Op::CreateVertexBuffer, [&] { return mDevice->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr); }},
        {Op::CreateIndexBuffer, [&] { return mDevice->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr); }},
        {Op::CreateVertexDeclaration, [&] { return mDevice->CreateVertexDeclaration(elements, &decl); }},
        {Op::CreateVertexShader, [&] { return mDevice->CreateVertexShader(&kProgram, &vs); }},
        {Op::CreatePixelShader, [&] { return mDevice->CreatePixelShader(&kProgram, &ps); }},
        {Op::CreateDevice, [&] { return mD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow, D3DCREATE_MIXED_VERTEXPROCESSING, &mParams, &second); }},
        {Op::Reset, [&] { return mDevice->Reset(&mParams); }},
        {Op::GetAdapterDisplayMode, [&] { D3DDISPLAYMODE m; return mD3D->GetAdapterDisplayMode(0, &m); }},
        {Op::GetDeviceCaps, [&] { D3DCAPS9 c; return mD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.op);
        // Taken anew for each row, so the comparison covers that row's call and nothing earlier.
        const LiveCounts before = GetLiveCounts();
        // With 1 passed, the next call of that kind is the one that fails.
        InjectFailure(c.op, 1, D3DERR_NOTAVAILABLE);
        EXPECT_EQ(c.call(), D3DERR_NOTAVAILABLE);
        const LiveCounts after = GetLiveCounts();
        // The counts of created objects are compared for each kind, not just the one asked for, so
        // a failing call may not leave a helper object behind either.
        for (int k = 0; k < (int)ObjectKind::kCount; ++k)
            EXPECT_EQ(after.created[k], before.created[k]) << KindName((ObjectKind)k);
    }
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);  // the refused reset
    // The device has to be usable again before the buffer creations and locks below.
    EXPECT_EQ(mDevice->Reset(&mParams), D3D_OK);
    // Direct3D itself, and locks.
    InjectFailure(Op::CreateDirect3D, 1, D3DERR_NOTAVAILABLE);
    // This function returns a pointer and not a result code, so its injected failure shows as
    // null.
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    ASSERT_EQ(mDevice->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    InjectFailure(Op::Lock, 1, D3DERR_WASSTILLDRAWING);
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_WASSTILLDRAWING);
    // The same call now succeeds: the injected failure was used up by the first lock and left the
    // buffer unlocked.
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    vb->Unlock();
    vb->Release();
    // The memory budget.
    SetMemoryBudget(GetMemoryInUse() + 100);
    // The budget leaves exactly 100 bytes. A request for 101 is refused and takes nothing, so the
    // one for 100 that follows still fits.
    EXPECT_EQ(mDevice->CreateVertexBuffer(101, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(mDevice->CreateVertexBuffer(100, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    vb->Release();
    // A format the machine does not offer is refused, not pretended.
    EXPECT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, RecordingsKeepArgumentsStateAndVertexBytes)
{
    os::SetCallLogEnabled(true);
    // Taking the log empties it, so the indexes used below count from this test's own calls.
    os::TakeCallLog();
    SetDrawRecording(true);
    float vertices[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(mDevice->BeginScene(), D3D_OK);
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetFVF(D3DFVF_XYZ);
    // One line has two vertices of 12 bytes, which is where the 24 recorded bytes come from.
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, 12), D3D_OK);
    // Changed after the draw on purpose. The record must hold its own copy of the vertices, so its
    // first float has to stay 1.
    vertices[0] = 99;
    mDevice->EndScene();
    const std::vector<DrawRecord> draws = TakeDrawRecords();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].method, "Device.DrawPrimitiveUP");
    EXPECT_EQ(draws[0].renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
    EXPECT_EQ(draws[0].fvf, D3DFVF_XYZ);
    ASSERT_EQ(draws[0].vertexBytes.size(), 24u);
    float first;
    std::memcpy(&first, draws[0].vertexBytes.data(), 4);
    EXPECT_EQ(first, 1.0f);
    const std::vector<CallRecord> records = TakeCallRecords();
    ASSERT_GE(records.size(), 2u);
    // Entry 0 is BeginScene, so the render state call is entry 1. The text log below has the same
    // order.
    EXPECT_EQ(records[1].method, "Device.SetRenderState");
    // The arguments are kept as numbers: 22 is D3DRS_CULLMODE and 1 is D3DCULL_NONE.
    EXPECT_EQ(records[1].args, (std::vector<double>{22, 1}));
    const std::vector<std::string> lines = os::TakeCallLog();
    EXPECT_EQ(lines[1], "Device.SetRenderState 22 1");
    // A draw outside a scene is refused.
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, 12), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, BindingsHoldReferencesAndReleasingTheDeviceListsWhatLeaked)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Binding to stage 3 takes a reference of its own, which is why the Release below answers 1
    // and not 0.
    ASSERT_EQ(mDevice->SetTexture(3, texture), D3D_OK);
    EXPECT_EQ(texture->Release(), 1u);  // the owner is done; the binding keeps it
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Texture), 1);
    EXPECT_EQ(mDevice->GetLiveState().textures[3], texture);
    // Unbinding gives up the last reference, so the texture is destroyed here and its pointer must
    // not be used again.
    ASSERT_EQ(mDevice->SetTexture(3, nullptr), D3D_OK);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Texture), 0);

    IDirect3DVertexBuffer9* leaked = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(48, 0, 0, D3DPOOL_MANAGED, &leaked, nullptr), D3D_OK);
    // The buffer now has two holders, the test and the stream binding. Releasing the device drops
    // the binding, and the test's reference is what the report calls a leak.
    mDevice->SetStreamSource(0, leaked, 0, 12);
    EXPECT_EQ(mDevice->Release(), 0u);
    // Keeps TearDown from releasing the device a second time.
    mDevice = nullptr;
    const std::vector<std::string> leaks = GetLeakReport();
    // Exactly one entry: the device's own back buffer and depth buffer must not be reported as
    // leaks.
    ASSERT_EQ(leaks.size(), 1u);
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // number after it open.
    EXPECT_EQ(leaks[0].rfind("VertexBuffer #", 0), 0u) << leaks[0];
    // The buffer outlived the device with its memory.
    void* data = nullptr;
    ASSERT_EQ(leaked->Lock(0, 0, &data, 0), D3D_OK);
    std::memset(data, 1, 48);
    leaked->Unlock();
    // The answer 0 shows that the device let go of its binding and that this was the last
    // reference.
    EXPECT_EQ(leaked->Release(), 0u);
}

TEST_F(DeviceTest, SinksSeeEveryDrawAndEveryPresent)
{
    // One object serves as both sinks, so draws and presents are counted side by side.
    struct CountingSink : DrawSink, PresentSink {
        int draws = 0, presents = 0;
        uint32_t lastWidth = 0;
        void Draw(const DrawPacket& p) override
        {
            ++draws;
            EXPECT_NE(p.targets[0].bits, nullptr);
        }
        void Present(const SurfaceView& back) override
        {
            ++presents;
            lastWidth = back.width;
        }
    } sink;
    // The sink is registered by address and lives on this test's stack, so nothing may draw or
    // present once the body ends.
    SetDrawSink(&sink);
    SetPresentSink(&sink);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Just enough for one triangle: three vertices of 12 bytes here, and three 16-bit indices in
    // the 6-byte index buffer.
    ASSERT_EQ(mDevice->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(mDevice->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    mDevice->SetStreamSource(0, vb, 0, 12);
    mDevice->SetIndices(ib);
    // A fan of two triangles has four vertices, each 16 bytes or four floats, which matches the
    // stride passed below.
    const float quad[4 * 4] = {};
    // All three draws must sit between BeginScene and EndScene, because a draw outside a scene is
    // refused.
    mDevice->BeginScene();
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, 16), D3D_OK);
    mDevice->EndScene();
    mDevice->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sink.draws, 3);
    EXPECT_EQ(sink.presents, 1);
    // The width is the window's 64, since the fixture asked for a back buffer of size 0.
    EXPECT_EQ(sink.lastWidth, 64u);
    // The device's own count must agree with what the sink saw across the three ways of drawing.
    EXPECT_EQ(mDevice->GetDrawCount(), 3);
    // The bindings are dropped first, so that the two releases below give up the last references.
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(DeviceTest, MachineAnswersAdaptersModesAndMultisampling)
{
    EXPECT_EQ(mD3D->GetAdapterCount(), 1u);
    D3DCAPS9 caps;
    ASSERT_EQ(mD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC);
    EXPECT_EQ(mD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 10u);
    D3DDISPLAYMODE mode;
    // Modes are numbered from 0, so this is the fourth of the ten.
    ASSERT_EQ(mD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    DWORD quality = 0;
    EXPECT_EQ(mD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1, D3DMULTISAMPLE_NONMASKABLE,
                                               &quality),
              D3D_OK);
    // The call gives the number of quality levels, so levels 0 to 3 can be asked for.
    EXPECT_EQ(quality, 4u);
    EXPECT_EQ(mD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1, (D3DMULTISAMPLE_TYPE)8, &quality),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8), D3D_OK);
    // R8G8B8 is refused as a texture format here, which agrees with CreateTexture turning it down
    // with D3DERR_INVALIDCALL.
    EXPECT_EQ(mD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8),
              D3DERR_NOTAVAILABLE);
    // Starts from the default machine and changes one answer. The existing Direct3D object must
    // follow the new machine without being created again.
    Machine machine = DefaultMachine();
    machine.adapters[0].halCapsAnswer = false;
    SetMachine(machine);
    EXPECT_EQ(mD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
}

TEST(WindowStandIn, StyleLongsAndForegroundAreJournalled)
{
    // This test doesn't use the device fixture, so it resets the window system itself.
    os::ResetWindowSystem();
    os::HWND window = os::CreateWindow("w", os::WindowRect{0, 0, 10, 10}, os::WS_CAPTION | os::WS_MINIMIZEBOX, 0,
                                       [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    EXPECT_EQ((uint32_t)os::GetWindowLong(window, os::GWL_STYLE), os::WS_CAPTION | os::WS_MINIMIZEBOX);
    // SetWindowLong answers with the previous value, so this shows the old style while the new one
    // takes effect.
    EXPECT_EQ((uint32_t)os::SetWindowLong(window, os::GWL_STYLE, (int32_t)os::WS_POPUP),
              os::WS_CAPTION | os::WS_MINIMIZEBOX);
    os::SetWindowLong(window, os::GWL_EXSTYLE, os::WS_EX_APPWINDOW);
    EXPECT_EQ(os::GetWindowExStyle(window), os::WS_EX_APPWINDOW);
    EXPECT_TRUE(os::SetForegroundWindow(window));
    // The two reads above leave no line, so the log holds just the three calls that change
    // something. The style is logged as unsigned hex, although WS_POPUP was passed as a negative
    // 32-bit number.
    EXPECT_EQ(os::TakeCallLog(), (std::vector<std::string>{"SetWindowLong -16 0x80000000", "SetWindowLong -20 0x40000",
                                                           "SetForegroundWindow"}));
    // There is no TearDown here to switch the global log off, so the test does it.
    os::SetCallLogEnabled(false);
}

} // namespace
