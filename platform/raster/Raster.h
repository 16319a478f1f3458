#pragma once
// Software rasteriser: a draw sink of the 3D-device stand-in (platform/d3d/D3DSinks.h) that turns
// each recorded draw into pixels in the memory of the draw's target and depth surface, so that
// screenshots, save pictures and a window show the game.
//
// Each packet is checked first; what cannot be drawn is dropped and counted by reason (a whole
// draw, or one primitive), and the rest of the draw goes on. The rasteriser reads only the
// packet's memory (every index checked against the draw's range, every fetch against its
// stream's bytes in 64-bit arithmetic) and writes only inside the target and depth views.
//
// Conventions:
// - Vertices: each vertex of the draw fetched and processed once, by the vertex program through
//   its handle, or else world x view x projection with the diffuse colour (white when absent)
//   and the texture coordinates passed through. LIGHTING is not computed: a draw without a
//   program that asks for it is drawn unlit and counted.
// - Geometry: clipping in homogeneous space to z >= 0, z <= w and w > 1e-6, then to a guard
//   band 8192 pixels around the viewport; positions snapped to 1/256 pixel; coverage by 64-bit
//   edge functions at pixel centres (x + 0.5, y + 0.5) with the top-left rule; culling by the
//   winding on the screen (clockwise: y down, turning right); strips alternate their winding;
//   attributes interpolated perspective-correctly; depth z/w plus DEPTHBIAS (the float its bits
//   hold). Pixels are shaded in aligned 2 x 2 quads so that samples have neighbours.
// - Lines are one pixel wide: along the major axis every pixel whose centre lies in
//   [start, end) of that axis (the last pixel left out), in the row (column) where the line
//   crosses the centre, rounded down.
// - Pixels: the pixel program, or else the texture stages as the device holds them; then alpha
//   test on 8 bits, depth test and write on the high 24 bits of the D24S8 word, blending in
//   float, COLORWRITEENABLE; a channel is written as trunc(v x 255 + 0.5); X8 targets get 0xFF
//   and read an alpha of 1. One sample a pixel.
#include <cstdint>
#include <memory>

#include "platform/d3d/D3DSinks.h"

namespace os::raster {

// What the checks count. Target format, depth format, primitive type, vertex format, unbound
// stream and vertex range drop the whole draw; index range, stream fetch and non-finite
// position drop one primitive. Lighting (LIGHTING on without a vertex program) and feedback (a
// draw that samples the texture it draws into) are counted once per draw and drawn.
enum class Check : uint32_t {
    TargetFormat,       // not A8R8G8B8 or X8R8G8B8, or no target
    DepthFormat,        // a depth surface that is not D24S8
    PrimitiveType,      // not a triangle list, strip or fan, or a line list
    VertexFormat,       // a declaration type other than FLOAT1-4 and D3DCOLOR, or another FVF
    UnboundStream,      // an element reads a stream with nothing bound
    VertexRange,        // a range of more than 16 M vertices
    IndexRange,         // an index outside the draw's range
    StreamFetch,        // a fetch outside its stream's bytes
    NonFinitePosition,  // NaN or infinity in a position
    Lighting,
    Feedback,
    kCount
};
constexpr uint32_t kCheckCount = (uint32_t)Check::kCount;
// "target format", "depth format", ...
const char* CheckName(Check check);

struct CheckCounts {
    uint64_t counts[kCheckCount] = {};
    uint64_t operator[](Check check) const { return counts[(uint32_t)check]; }
};

// Where the first occurrence of each check in a rasteriser's life is reported (one line, ending
// with "\n"); none by default. GameApp points it at the "Render" channel.
using ReportHook = void (*)(const char* line);
void SetReportHook(ReportHook hook);

// The largest vertex range a draw may span.
constexpr uint64_t kMaxVertexRange = 16u * 1024u * 1024u;
// What decoded DXT levels may hold at once; the least recently used go first.
constexpr uint64_t kDxtCacheBytes = 256ull * 1024 * 1024;

class Rasteriser final : public os::d3d::DrawSink {
public:
    Rasteriser();
    ~Rasteriser() override;
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    void Draw(const os::d3d::DrawPacket& packet) override;

    // Counts of the frame the last draw belonged to (the device's present count), and of the
    // rasteriser's life.
    const CheckCounts& FrameCounts() const;
    const CheckCounts& TotalCounts() const;
    void ResetCounts();

    // What was drawn in the rasteriser's life: primitives that reached the pixels (after culling
    // and clipping) and pixels that passed every test and were written.
    uint64_t PrimitivesDrawn() const;
    uint64_t PixelsWritten() const;
    // Bytes the decoded DXT levels hold now.
    uint64_t DxtCacheBytes() const;

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

// The rasteriser of the process, installed as the device's draw sink unless the environment
// variable QV_RASTER is "off" (frames are then recorded, not drawn). Answers it, or null when
// it is off.
Rasteriser* InstallFromEnvironment();

} // namespace os::raster
