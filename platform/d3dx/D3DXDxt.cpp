// DXT blocks: encoding through squish in bands of rows, decoding on the calling thread with each
// block's rows put into place by one byte shuffle a row.
//
// The decode loop is compiled once per vector target (this file includes itself through
// foreach_target.h); the rest of the file is compiled once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/d3dx/D3DXDxt.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include "platform/d3dx/D3DXDxt.h"

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXBandPool.h"

HWY_BEFORE_NAMESPACE();
namespace os::d3dx {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Decodes `width` x `height` texels of blocks (`blockBytes` each, rows of blocks `blockPitch`
// apart) into B, G, R, A rows `pitch` bytes apart. squish writes a block's texels as R, G, B, A
// into a small buffer; a whole block's rows go into place with red and blue traded by one byte
// shuffle each, the image's last block row and column a word at a time with what is left of
// their blocks. Nothing is written outside the image.
void DecodeBlocks(int flags, uint32_t blockBytes, const uint8_t* blocks, uint64_t blockPitch, uint32_t width,
                  uint32_t height, uint8_t* bgra, uint64_t pitch)
{
    const hn::FixedTag<uint8_t, 16> d;
    alignas(16) static constexpr uint8_t kSwap[16] = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15};
    const auto swap = hn::Load(d, kSwap);
    const uint32_t wholeWidth = width & ~3u;
    alignas(16) uint8_t rgba[64];
    for (uint32_t by = 0; by < height; by += 4) {
        const uint8_t* block = blocks + (uint64_t)(by / 4) * blockPitch;
        uint8_t* out = bgra + (uint64_t)by * pitch;
        const uint32_t rows = std::min(height - by, 4u);
        uint32_t bx = 0;
        if (rows == 4) {
            for (; bx < wholeWidth; bx += 4, block += blockBytes, out += 16) {
                squish::Decompress(rgba, block, flags);
                for (uint32_t y = 0; y < 4; ++y)
                    hn::StoreU(hn::TableLookupBytes(hn::Load(d, rgba + y * 16), swap), d, out + y * pitch);
            }
        }
        for (; bx < width; bx += 4, block += blockBytes, out += 16) {
            squish::Decompress(rgba, block, flags);
            const uint32_t cols = std::min(width - bx, 4u);
            for (uint32_t y = 0; y < rows; ++y) {
                uint32_t words[4];
                std::memcpy(words, rgba + y * 16, 16);
                for (uint32_t& w : words)
                    w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
                std::memcpy(out + y * pitch, words, (size_t)cols * 4);
            }
        }
    }
}

} // namespace HWY_NAMESPACE
} // namespace os::d3dx
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::d3dx {

HWY_EXPORT(DecodeBlocks);

using namespace os::d3d;

namespace {
std::atomic<DxtEncoder> sEncoder{DxtEncoder::ClusterFit};
std::atomic<uint32_t> sThreads{0};

// Blocks an image must hold per thread before another thread is worth waking (waking one and
// waiting for it cost microseconds, more on a busy machine): encoding a block takes hundreds
// (range fit) to thousands (cluster fit) of nanoseconds.
constexpr uint64_t kEncodeBlocksPerBand = 256;

int SquishFlags(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1: return squish::kDxt1;
    case D3DFMT_DXT2: case D3DFMT_DXT3: return squish::kDxt3;
    default: return squish::kDxt5;
    }
}

// Runs code(firstRow, endRow) over `blockRows` rows of `blocksPerRow` blocks: large images in
// bands of rows coded side by side by the band pool, small ones on the calling thread. Each block
// depends only on its own texels, so the bytes are those of one pass on one thread.
void InBands(uint32_t blockRows, uint32_t blocksPerRow, uint64_t blocksPerBand, const BandPool::Code& code)
{
    const uint64_t threads = std::min<uint64_t>({GetDxtThreads(), blockRows,
                                                 (uint64_t)blockRows * blocksPerRow / blocksPerBand});
    if (threads <= 1) {
        code(0u, blockRows);
        return;
    }
    // About eight bands a thread, so that one the machine runs late holds up little.
    const uint32_t bandRows = (uint32_t)(blockRows / (threads * 8));
    BandPool::Get().Run(blockRows, bandRows, (uint32_t)threads - 1, code);
}

// The colour half of a block whose (opaque, for DXT1) texels share one colour: that colour
// rounded to 5:6:5 in both end points. Equal end points select the three-colour mode of DXT1,
// whose index 3 is transparent; DXT3 and DXT5 always read four colours, and index 0 is the end
// point there too. False when the texels differ (squish's own block stays). Texels are R, G, B, A.
bool OneColourBlock(const uint8_t rgba[64], bool dxt1, uint8_t out[8])
{
    int first = -1;
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* t = rgba + i * 4;
        if (dxt1 && t[3] < 128) {
            transparent = true;
            continue;
        }
        if (first < 0)
            first = i;
        else if (std::memcmp(t, rgba + first * 4, 3) != 0)
            return false;
    }
    if (first < 0)
        return false;
    const uint8_t* c = rgba + first * 4;
    WriteTexel(D3DFMT_R5G6B5, out, Bgra{c[2], c[1], c[0], 255});  // the texel conversion's rounding
    out[2] = out[0];
    out[3] = out[1];
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i)
        if (transparent && rgba[i * 4 + 3] < 128)
            indices |= 3u << (2 * i);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = (uint8_t)(indices >> (8 * i));
    return true;
}

// B, G, R, A and R, G, B, A words trade their first and third bytes.
inline uint32_t SwapRedBlue(uint32_t w) { return (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16); }

// The block at (bx, by) as R, G, B, A, the order squish reads; texels past the edge repeat the
// last row and column.
void GatherBlock(const uint8_t* bgra, uint64_t pitch, uint32_t width, uint32_t height, uint32_t bx, uint32_t by,
                 uint8_t rgba[64])
{
    for (uint32_t y = 0; y < 4; ++y) {
        const uint8_t* row = bgra + (uint64_t)std::min(by + y, height - 1) * pitch;
        uint32_t words[4];
        if (bx + 4 <= width) {
            std::memcpy(words, row + (uint64_t)bx * 4, 16);
        } else {
            for (uint32_t x = 0; x < 4; ++x)
                std::memcpy(&words[x], row + (uint64_t)std::min(bx + x, width - 1) * 4, 4);
        }
        for (uint32_t& w : words)
            w = SwapRedBlue(w);
        std::memcpy(rgba + y * 16, words, 16);
    }
}
} // namespace

DxtEncoder GetDxtEncoder() { return sEncoder.load(); }
void SetDxtEncoder(DxtEncoder encoder) { sEncoder.store(encoder); }

uint32_t GetDxtThreads()
{
    const uint32_t set = sThreads.load();
    if (set != 0)
        return set;
    const uint32_t processors = std::thread::hardware_concurrency();
    return processors != 0 ? processors : 1;
}
void SetDxtThreads(uint32_t threads) { sThreads.store(threads); }

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

uint32_t DxtBlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8u : 16u; }

void DecodeDxt(D3DFORMAT format, const uint8_t* blocks, uint64_t blockPitch, uint32_t width, uint32_t height,
               uint8_t* bgra, uint64_t pitch)
{
    // Decoding stays on the calling thread: a block takes tens of nanoseconds, and helper threads
    // woken for a millisecond's share of an image spent 15-30% more CPU time on it than the
    // calling thread alone (cores that were idle or busy with other processes run them slower).
    HWY_DYNAMIC_DISPATCH(DecodeBlocks)(SquishFlags(format), DxtBlockBytes(format), blocks, blockPitch, width, height,
                                       bgra, pitch);
}

void EncodeDxt(D3DFORMAT format, const uint8_t* bgra, uint64_t pitch, uint32_t width, uint32_t height,
               uint8_t* blocks, uint64_t blockPitch, DxtEncoder encoder)
{
    const int flags = SquishFlags(format) |
                      (encoder == DxtEncoder::RangeFit ? squish::kColourRangeFit : squish::kColourClusterFit);
    const bool dxt1 = format == D3DFMT_DXT1;
    const uint32_t blockBytes = DxtBlockBytes(format);
    const uint32_t blocksPerRow = (width + 3) / 4;
    InBands((height + 3) / 4, blocksPerRow, kEncodeBlocksPerBand, [=](uint32_t firstRow, uint32_t endRow) {
        uint8_t rgba[64];
        uint8_t colour[8];
        for (uint32_t by = firstRow * 4; by < endRow * 4; by += 4) {
            uint8_t* block = blocks + (uint64_t)(by / 4) * blockPitch;
            for (uint32_t bx = 0; bx < width; bx += 4, block += blockBytes) {
                GatherBlock(bgra, pitch, width, height, bx, by, rgba);
                const bool oneColour = OneColourBlock(rgba, dxt1, colour);
                // A one-colour DXT1 block is ours whole; DXT3 and DXT5 keep squish's alpha half.
                if (!(oneColour && dxt1))
                    squish::Compress(rgba, block, flags);
                if (oneColour)
                    std::memcpy(block + (dxt1 ? 0 : 8), colour, 8);
            }
        }
    });
}

} // namespace os::d3dx
#endif // HWY_ONCE
