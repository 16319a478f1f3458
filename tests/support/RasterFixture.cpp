/*
 * Puts a device on a window and sends its drawing to a software rasteriser, so that tests can read
 * the resulting pixels from memory. RasterFixture builds the device itself, while
 * EngineRasterFixture fills the render settings and lets RenderDevice create it. Both keep the
 * back buffer surface they fetched at set-up, and the pixel readers go straight to its bits, so a
 * device has to be made before anything is read. The draw sink is shared by the process, so
 * installing, resetting and restoring it must happen in the order used here.
 */
#include "support/RasterFixture.h"

#include <cstring>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "core/math/Vector2.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "support/PngPictures.h"

namespace test {

using namespace os::d3d;

InstalledRasteriser::InstalledRasteriser() : mpPrevious(GetDrawSink()) { SetDrawSink(&mRasteriser); }

void InstalledRasteriser::Install() { SetDrawSink(&mRasteriser); }

InstalledRasteriser::~InstalledRasteriser()
{
    // The previous sink goes back only while this one is still installed. After a reset or a later
    // installation, restoring would overwrite the newer state with an old pointer.
    if (GetDrawSink() == &mRasteriser)
        SetDrawSink(mpPrevious);
}

void RasterFixture::MakeDevice(uint32_t width, uint32_t height, D3DFORMAT format)
{
    mWidth = width;
    mHeight = height;
    // The member's constructor already installed the sink, but a device reset between then and now
    // would have removed it.
    mRaster.Install();
    mWindow = os::CreateWindow("raster", os::WindowRect{0, 0, (int32_t)width, (int32_t)height}, 0, 0,
                               [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    mpD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(mpD3D, nullptr);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 1;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &mpDevice),
              D3D_OK);
    ASSERT_EQ(mpDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &mpBack), D3D_OK);
    ASSERT_EQ(mpDevice->GetDepthStencilSurface(&mpDepth), D3D_OK);
    // The pipeline's own defaults: no lighting (nothing here turns it on).
    mpDevice->SetRenderState(D3DRS_LIGHTING, 0);
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
}

void RasterFixture::TearDown()
{
    // A failed assertion in MakeDevice returns early and leaves the later members null, so each is
    // tested before it is released.
    if (mpDevice)
        mpDevice->EndScene();
    if (mpBack)
        mpBack->Release();
    if (mpDepth)
        mpDepth->Release();
    if (mpDevice)
        mpDevice->Release();
    if (mpD3D)
        mpD3D->Release();
    if (mWindow)
        os::DestroyWindow(mWindow);
    mpBack = mpDepth = nullptr;
    mpDevice = nullptr;
    mpD3D = nullptr;
    mWindow = nullptr;
    // This runs before the members are destroyed, so the rasteriser's destructor no longer finds
    // its own sink installed and restores nothing.
    ResetForTests();
}

void RasterFixture::Clear(D3DCOLOR colour, float z)
{
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, z, 0);
}

uint32_t RasterFixture::Pixel(uint32_t x, uint32_t y) const
{
    uint32_t word;
    // Rows are a pitch apart, which may be more than width x 4 bytes: with a pitch of 256, pixel
    // (3, 2) starts at byte 2 x 256 + 3 x 4 = 524. The coordinates must lie inside the surface, as
    // nothing checks them.
    std::memcpy(&word, mpBack->Bits() + (uint64_t)y * mpBack->Pitch() + (uint64_t)x * 4, 4);
    return word;
}

uint32_t RasterFixture::DepthWord(uint32_t x, uint32_t y) const
{
    uint32_t word;
    std::memcpy(&word, mpDepth->Bits() + (uint64_t)y * mpDepth->Pitch() + (uint64_t)x * 4, 4);
    return word;
}

std::vector<uint32_t> RasterFixture::Pixels() const
{
    std::vector<uint32_t> words((size_t)mWidth * mHeight);
    // Copying row by row drops any padding, so pixel (x, y) ends up at index y x mWidth + x.
    for (uint32_t y = 0; y < mHeight; ++y)
        std::memcpy(&words[(size_t)y * mWidth], mpBack->Bits() + (uint64_t)y * mpBack->Pitch(), (size_t)mWidth * 4);
    return words;
}

void RasterFixture::SavePicture(const std::string& name) const
{
    std::vector<uint8_t> bgra((size_t)mWidth * mHeight * 4);
    const std::vector<uint32_t> words = Pixels();
    std::memcpy(bgra.data(), words.data(), bgra.size());
    for (size_t i = 3; i < bgra.size(); i += 4)
        bgra[i] = 0xFF;  // what is shown has no alpha
    WritePng(TestOutputPath(name + ".png"), mWidth, mHeight, bgra);
}

void EngineRasterFixture::MakeEngineDevice(uint32_t width, uint32_t height)
{
    os::d3d::ResetForTests();
    RenderSettings::ResetForTests();
    RenderSettings::Get().mbWindowed = true;
    RenderSettings::Get().mWindowSize = Vector2((float)width, (float)height);
    mWindow = os::CreateWindow("raster", os::WindowRect{0, 0, (int32_t)width, (int32_t)height}, 0, 0,
                               [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    // Installed after the reset above, which would otherwise have taken the sink away before the
    // first draw.
    mRaster.Install();
    ASSERT_EQ(Device()->GetBackBuffer(0, 0, os::d3d::D3DBACKBUFFER_TYPE_MONO, &mpBack), os::d3d::D3D_OK);
    mWidth = width;
    mHeight = height;
}

void EngineRasterFixture::TearDown()
{
    // The test's own reference to the back buffer is given up before the engine shuts its device
    // down.
    if (mpBack)
        mpBack->Release();
    RenderDevice::Shutdown();
    if (mWindow)
        os::DestroyWindow(mWindow);
    RenderSettings::ResetForTests();
    os::d3d::ResetForTests();
}

os::d3d::IDirect3DDevice9* EngineRasterFixture::Device() const { return RenderSettings::Get().mpDevice; }

uint32_t EngineRasterFixture::Pixel(uint32_t x, uint32_t y) const
{
    uint32_t word;
    std::memcpy(&word, mpBack->Bits() + (uint64_t)y * mpBack->Pitch() + (uint64_t)x * 4, 4);
    return word;
}

} // namespace test
