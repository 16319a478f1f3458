#pragma once
// Software rasteriser: what the rows of quads of a lone texture stage (PixelStage::
// WriteDirectQuads, RasterDirectQuads.cpp) read and keep of the pixel stage. The kernels are
// compiled once per vector target; they reach the stage's state through this one friend.
#include <cstdint>
#include <vector>

#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

struct DirectQuadsAccess {
    explicit DirectQuadsAccess(PixelStage& stage) : s(stage) {}

    const TextureUnit& Unit() const { return s.mUnits[0]; }
    bool Modulate() const { return s.mDirectModulate; }
    int Alpha() const { return s.mDirectAlpha; }
    bool X8() const { return s.mX8; }
    const os::d3d::SurfaceView& Target() const { return s.mTarget; }
    const os::d3d::SurfaceView& Depth() const { return s.mDepth; }
    bool DepthTest() const { return s.mDepthTest; }
    bool DepthWrite() const { return s.mDepthWrite; }
    DWORD DepthFunc() const { return s.mDepthFunc; }
    std::vector<uint32_t>& Scratch() { return s.mDirectScratch; }
    // The last band found and its level (kept through a draw).
    uint32_t& Low() { return s.mDirectLow; }
    uint32_t& Band() { return s.mDirectBand; }
    uint32_t& LevelKept() { return s.mDirectLevelKept; }
    uint32_t& Fast() { return s.mDirectFast; }
    const QuadLevelLanes*& Lanes() { return s.mDirectLanes; }
    // Each level's float copy, looked up once a draw.
    uint32_t& Looked() { return s.mQuadLooked; }
    const float** Texels() { return s.mQuadTexels; }
    QuadLevelLanes* LevelLanes() { return s.mQuadLanes; }
    const float* FootLevel(uint32_t index) { return s.FootLevel(index); }
    const float* QuadLevel(uint32_t index) { return s.QuadLevel(index); }
    void DirectColours(const float u[4], const float v[4], const float diffuse[4], float colour[4][4]) const
    {
        s.DirectColours(u, v, diffuse, colour);
    }

    PixelStage& s;
};

} // namespace os::raster::detail
