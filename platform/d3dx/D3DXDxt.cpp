#include "platform/d3dx/D3DXDxt.h"

#include <squish.h>

#include <atomic>
#include <cstring>

#include "platform/d3d/D3DPixels.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {
std::atomic<DxtEncoder> sEncoder{DxtEncoder::ClusterFit};

int SquishFlags(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1: return squish::kDxt1;
    case D3DFMT_DXT2: case D3DFMT_DXT3: return squish::kDxt3;
    default: return squish::kDxt5;
    }
}

// The colour half of a block whose (opaque, for DXT1) texels share one colour: that colour
// rounded to 5:6:5 in both end points. Equal end points select the three-colour mode of DXT1,
// whose index 3 is transparent; DXT3 and DXT5 always read four colours, and index 0 is the end
// point there too. False when the texels differ (squish's own block stays).
bool OneColourBlock(const uint8_t bgra[64], bool dxt1, uint8_t out[8])
{
    int first = -1;
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* t = bgra + i * 4;
        if (dxt1 && t[3] < 128) {
            transparent = true;
            continue;
        }
        if (first < 0)
            first = i;
        else if (std::memcmp(t, bgra + first * 4, 3) != 0)
            return false;
    }
    if (first < 0)
        return false;
    const uint8_t* c = bgra + first * 4;
    WriteTexel(D3DFMT_R5G6B5, out, Bgra{c[0], c[1], c[2], 255});  // the texel conversion's rounding
    out[2] = out[0];
    out[3] = out[1];
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i)
        if (transparent && bgra[i * 4 + 3] < 128)
            indices |= 3u << (2 * i);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = (uint8_t)(indices >> (8 * i));
    return true;
}
} // namespace

DxtEncoder GetDxtEncoder() { return sEncoder.load(); }
void SetDxtEncoder(DxtEncoder encoder) { sEncoder.store(encoder); }

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

uint32_t DxtBlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8u : 16u; }

void DecodeDxt(D3DFORMAT format, const uint8_t* blocks, uint64_t blockPitch, uint32_t width, uint32_t height,
               uint8_t* bgra, uint64_t pitch)
{
    const int flags = SquishFlags(format);
    const uint32_t blockBytes = DxtBlockBytes(format);
    uint8_t rgba[64];
    for (uint32_t by = 0; by < height; by += 4) {
        const uint8_t* block = blocks + (uint64_t)(by / 4) * blockPitch;
        const uint32_t rows = height - by < 4 ? height - by : 4;
        for (uint32_t bx = 0; bx < width; bx += 4, block += blockBytes) {
            squish::Decompress(rgba, block, flags);
            const uint32_t cols = width - bx < 4 ? width - bx : 4;
            for (uint32_t y = 0; y < rows; ++y) {
                uint8_t* out = bgra + (uint64_t)(by + y) * pitch + (uint64_t)bx * 4;
                uint32_t words[4];
                std::memcpy(words, rgba + y * 16, 16);
                // R and B trade places: R, G, B, A becomes B, G, R, A.
                for (uint32_t& w : words)
                    w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
                std::memcpy(out, words, (size_t)cols * 4);
            }
        }
    }
}

void EncodeDxt(D3DFORMAT format, const uint8_t* bgra, uint64_t pitch, uint32_t width, uint32_t height,
               uint8_t* blocks, uint64_t blockPitch, DxtEncoder encoder)
{
    const int flags = SquishFlags(format) |
                      (encoder == DxtEncoder::RangeFit ? squish::kColourRangeFit : squish::kColourClusterFit);
    const bool dxt1 = format == D3DFMT_DXT1;
    const uint32_t blockBytes = DxtBlockBytes(format);
    uint8_t texels[64];
    for (uint32_t by = 0; by < height; by += 4) {
        uint8_t* block = blocks + (uint64_t)(by / 4) * blockPitch;
        for (uint32_t bx = 0; bx < width; bx += 4, block += blockBytes) {
            // Texels past the edge repeat the last row and column.
            for (uint32_t y = 0; y < 4; ++y) {
                const uint32_t sy = by + y < height ? by + y : height - 1;
                for (uint32_t x = 0; x < 4; ++x) {
                    const uint32_t sx = bx + x < width ? bx + x : width - 1;
                    std::memcpy(texels + (y * 4 + x) * 4, bgra + (uint64_t)sy * pitch + (uint64_t)sx * 4, 4);
                }
            }
            // squish reads R, G, B, A.
            uint8_t rgba[64];
            for (int i = 0; i < 64; i += 4) {
                rgba[i] = texels[i + 2];
                rgba[i + 1] = texels[i + 1];
                rgba[i + 2] = texels[i];
                rgba[i + 3] = texels[i + 3];
            }
            squish::Compress(rgba, block, flags);
            uint8_t colour[8];
            if (OneColourBlock(texels, dxt1, colour))
                std::memcpy(block + (dxt1 ? 0 : 8), colour, 8);
        }
    }
}

} // namespace os::d3dx
