#pragma once
// Image library stand-in: DXT blocks. DXT1, DXT3 and DXT5 are encoded and decoded through
// libsquish; DXT2 and DXT4 share the DXT3 and DXT5 layouts (colours taken as stored). Images of
// any size: edge blocks repeat their edge texels when encoded, and only the texels inside the
// image are written when decoded.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3dx {

// Which end-point search the encoder runs: the slow, better cluster fit for textures written by
// tools, the quick range fit where speed matters (screen captures).
enum class DxtEncoder { ClusterFit, RangeFit };

// The encoder used by the library's texture functions (ClusterFit unless set).
DxtEncoder GetDxtEncoder();
void SetDxtEncoder(DxtEncoder encoder);

// Sets the encoder while it lives and puts the previous one back.
class DxtEncoderScope {
public:
    explicit DxtEncoderScope(DxtEncoder encoder) : mPrevious(GetDxtEncoder()) { SetDxtEncoder(encoder); }
    ~DxtEncoderScope() { SetDxtEncoder(mPrevious); }
    DxtEncoderScope(const DxtEncoderScope&) = delete;
    DxtEncoderScope& operator=(const DxtEncoderScope&) = delete;

private:
    DxtEncoder mPrevious;
};

// Large images are encoded in bands of block rows side by side on up to this many threads (the
// processor count unless set; 0 puts that back, 1 keeps every image on the calling thread).
// Small images always stay on the calling thread, and so does decoding, which costs less CPU
// time there. The blocks are the same either way.
uint32_t GetDxtThreads();
void SetDxtThreads(uint32_t threads);

bool IsDxtFormat(os::d3d::D3DFORMAT format);
// Bytes of one 4x4 block: 8 for DXT1, 16 for the others.
uint32_t DxtBlockBytes(os::d3d::D3DFORMAT format);

// Decodes width x height texels from rows of blocks `blockPitch` bytes apart into 8-bit B, G,
// R, A texels `pitch` bytes apart, on the calling thread.
void DecodeDxt(os::d3d::D3DFORMAT format, const uint8_t* blocks, uint64_t blockPitch, uint32_t width,
               uint32_t height, uint8_t* bgra, uint64_t pitch);
// Encodes 8-bit B, G, R, A texels into rows of blocks. A block whose texels share one colour
// stores that colour rounded to 5:6:5 in both end points, so it decodes to exactly that; DXT1
// gives texels with alpha below 128 the transparent index.
void EncodeDxt(os::d3d::D3DFORMAT format, const uint8_t* bgra, uint64_t pitch, uint32_t width, uint32_t height,
               uint8_t* blocks, uint64_t blockPitch, DxtEncoder encoder);

} // namespace os::d3dx
