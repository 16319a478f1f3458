#include "platform/d3dx/D3DXDxt.h"

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXBandPool.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {
std::atomic<DxtEncoder> sEncoder{DxtEncoder::ClusterFit};
std::atomic<uint32_t> sThreads{0};

// Blocks an image must hold per thread before another thread is worth waking (waking one and
// waiting for it cost microseconds, more on a busy machine): decoding a block takes tens of
// nanoseconds, encoding one hundreds (range fit) to thousands (cluster fit).
constexpr uint64_t kDecodeBlocksPerBand = 8192;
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

namespace {

// Decodes the block rows [firstRow, endRow). The image's description comes in as plain values,
// not through the band code's captures: the texel stores may write anywhere, so captures read
// through the closure would be read again after every store.
void DecodeBlockRows(int flags, uint32_t blockBytes, const uint8_t* blocks, uint64_t blockPitch,
                     uint32_t width, uint32_t height, uint8_t* bgra, uint64_t pitch, uint32_t firstRow, uint32_t endRow)
{
    // squish writes a block's texels as R, G, B, A into a small buffer; each row goes into place
    // with red and blue traded, in the same pass.
    uint8_t rgba[64];
    const uint32_t wholeWidth = width & ~3u;
    for (uint32_t by = firstRow * 4; by < endRow * 4; by += 4) {
        const uint8_t* block = blocks + (uint64_t)(by / 4) * blockPitch;
        uint8_t* out = bgra + (uint64_t)by * pitch;
        const uint32_t rows = std::min(height - by, 4u);
        uint32_t bx = 0;
        if (rows == 4) {
            // Whole blocks: four fixed-size row copies.
            for (; bx < wholeWidth; bx += 4, block += blockBytes, out += 16) {
                squish::Decompress(rgba, block, flags);
                uint32_t words[16];
                std::memcpy(words, rgba, 64);
                for (uint32_t& w : words)
                    w = SwapRedBlue(w);
                std::memcpy(out, words, 16);
                std::memcpy(out + pitch, words + 4, 16);
                std::memcpy(out + 2 * pitch, words + 8, 16);
                std::memcpy(out + 3 * pitch, words + 12, 16);
            }
        }
        // The image's last block row and column take what is left of their blocks.
        for (; bx < width; bx += 4, block += blockBytes, out += 16) {
            squish::Decompress(rgba, block, flags);
            const uint32_t cols = std::min(width - bx, 4u);
            for (uint32_t y = 0; y < rows; ++y) {
                uint32_t words[4];
                std::memcpy(words, rgba + y * 16, 16);
                for (uint32_t& w : words)
                    w = SwapRedBlue(w);
                std::memcpy(out + y * pitch, words, (size_t)cols * 4);
            }
        }
    }
}

} // namespace

void DecodeDxt(D3DFORMAT format, const uint8_t* blocks, uint64_t blockPitch, uint32_t width, uint32_t height,
               uint8_t* bgra, uint64_t pitch)
{
    const int flags = SquishFlags(format);
    const uint32_t blockBytes = DxtBlockBytes(format);
    const uint32_t blocksPerRow = (width + 3) / 4;
    InBands((height + 3) / 4, blocksPerRow, kDecodeBlocksPerBand, [=](uint32_t firstRow, uint32_t endRow) {
        DecodeBlockRows(flags, blockBytes, blocks, blockPitch, width, height, bgra, pitch, firstRow, endRow);
    });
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
