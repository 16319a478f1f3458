#pragma once
// Tests that look at pixels: a device whose back buffer (and D24S8 depth surface) the software
// rasteriser draws into, on a hidden window of the back buffer's size, with a scene open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/Direct3D.h"
#include "platform/raster/Raster.h"
#include "platform/window/OsWindow.h"

namespace test {

// Installs a rasteriser as the device's draw sink while it lives (and the previous sink back).
class InstalledRasteriser {
public:
    InstalledRasteriser();
    ~InstalledRasteriser();
    InstalledRasteriser(const InstalledRasteriser&) = delete;
    InstalledRasteriser& operator=(const InstalledRasteriser&) = delete;
    os::raster::Rasteriser& Get() { return mRasteriser; }
    // Installs it again (resetting the device stand-in removes every sink).
    void Install();

private:
    os::raster::Rasteriser mRasteriser;
    os::d3d::DrawSink* mpPrevious;
};

class RasterFixture : public ::testing::Test {
protected:
    // A width x height back buffer of `format` with a depth surface, the rasteriser installed,
    // the scene open.
    void MakeDevice(uint32_t width, uint32_t height, os::d3d::D3DFORMAT format = os::d3d::D3DFMT_X8R8G8B8);
    void TearDown() override;

    os::d3d::IDirect3DDevice9* Device() const { return mpDevice; }
    os::raster::Rasteriser& Raster() { return mRaster.Get(); }
    const os::raster::CheckCounts& Counts() { return mRaster.Get().TotalCounts(); }

    // Colour, depth and stencil of the whole target.
    void Clear(os::d3d::D3DCOLOR colour, float z = 1.0f);
    // The back buffer's word at (x, y) (B, G, R, A from the low byte) and the depth word.
    uint32_t Pixel(uint32_t x, uint32_t y) const;
    uint32_t DepthWord(uint32_t x, uint32_t y) const;
    std::vector<uint32_t> Pixels() const;
    // Writes the back buffer as a PNG picture into the test's output folder, for people to look at.
    void SavePicture(const std::string& name) const;

    uint32_t mWidth = 0, mHeight = 0;

private:
    InstalledRasteriser mRaster;
    os::HWND mWindow = nullptr;
    os::d3d::IDirect3D9* mpD3D = nullptr;
    os::d3d::IDirect3DDevice9* mpDevice = nullptr;
    os::d3d::IDirect3DSurface9* mpBack = nullptr;
    os::d3d::IDirect3DSurface9* mpDepth = nullptr;
};

// The engine's own device (RenderDevice::CreateDevice), windowed on a hidden window of the given
// client size, with the rasteriser drawing into its back buffer.
class EngineRasterFixture : public ::testing::Test {
protected:
    void MakeEngineDevice(uint32_t width, uint32_t height);
    void TearDown() override;

    os::d3d::IDirect3DDevice9* Device() const;
    // The back buffer's word at (x, y) (B, G, R, A from the low byte).
    uint32_t Pixel(uint32_t x, uint32_t y) const;

    InstalledRasteriser mRaster;
    uint32_t mWidth = 0, mHeight = 0;

private:
    os::HWND mWindow = nullptr;
    os::d3d::IDirect3DSurface9* mpBack = nullptr;
};

} // namespace test
