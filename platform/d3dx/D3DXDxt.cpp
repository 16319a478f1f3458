#include "platform/d3dx/D3DXDxt.h"

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXBandPool.h"

namespace os::d3dx {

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

namespace {

// The image a decode writes.
struct DecodeJob {
    int flags;
    uint32_t blockBytes;
    const uint8_t* blocks;
    uint64_t blockPitch;
    uint32_t width, height;
    uint8_t* bgra;
    uint64_t pitch;
};

// A whole block's four rows of R, G, B, A texels stored as B, G, R, A rows `pitch` bytes apart.
inline void StoreWholeBlock(const uint8_t rgba[64], uint8_t* out, uint64_t pitch)
{
    for (uint32_t y = 0; y < 4; ++y) {
        uint32_t words[4];
        std::memcpy(words, rgba + y * 16, 16);
        for (uint32_t& w : words)
            w = SwapRedBlue(w);
        std::memcpy(out + y * pitch, words, 16);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with one byte shuffle a row (SSSE3, which nearly every x86-64 processor has).
__attribute__((target("ssse3"))) inline void StoreWholeBlockShuffled(const uint8_t rgba[64], uint8_t* out,
                                                                       uint64_t pitch)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    for (uint32_t y = 0; y < 4; ++y) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + y * 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * pitch), _mm_shuffle_epi8(row, swap));
    }
}
#endif

// Decodes the job's image; whole blocks are stored by `Store`. The job's values are copied into
// locals first: the texel stores may write anywhere, so values read through a pointer would be
// read again after every store.
template <void (*Store)(const uint8_t*, uint8_t*, uint64_t)>
__attribute__((always_inline)) inline void DecodeImage(const DecodeJob& job)
{
    const int flags = job.flags;
    const uint32_t blockBytes = job.blockBytes;
    const uint64_t blockPitch = job.blockPitch, pitch = job.pitch;
    const uint32_t width = job.width, height = job.height;
    const uint32_t wholeWidth = width & ~3u;
    // squish writes a block's texels as R, G, B, A into a small buffer; each row goes into place
    // with red and blue traded, in the same pass.
    alignas(16) uint8_t rgba[64];
    for (uint32_t by = 0; by < height; by += 4) {
        const uint8_t* block = job.blocks + (uint64_t)(by / 4) * blockPitch;
        uint8_t* out = job.bgra + (uint64_t)by * pitch;
        const uint32_t rows = std::min(height - by, 4u);
        uint32_t bx = 0;
        if (rows == 4) {
            for (; bx < wholeWidth; bx += 4, block += blockBytes, out += 16) {
                squish::Decompress(rgba, block, flags);
                Store(rgba, out, pitch);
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

void DecodeImagePlain(const DecodeJob& job) { DecodeImage<StoreWholeBlock>(job); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void DecodeImageShuffled(const DecodeJob& job)
{
    DecodeImage<StoreWholeBlockShuffled>(job);
}
#endif

using DecodeImageCode = void (*)(const DecodeJob&);

// The decoder for this processor, chosen once.
DecodeImageCode ChooseDecodeImage()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // the first image may be decoded by a static constructor
    if (__builtin_cpu_supports("ssse3"))
        return DecodeImageShuffled;
#endif
    return DecodeImagePlain;
}

} // namespace

void DecodeDxt(D3DFORMAT format, const uint8_t* blocks, uint64_t blockPitch, uint32_t width, uint32_t height,
               uint8_t* bgra, uint64_t pitch)
{
    // Decoding stays on the calling thread: a block takes tens of nanoseconds, and helper threads
    // woken for a millisecond's share of an image spent 15-30% more CPU time on it than the
    // calling thread alone (cores that were idle or busy with other processes run them slower).
    static const DecodeImageCode decode = ChooseDecodeImage();
    decode(DecodeJob{SquishFlags(format), DxtBlockBytes(format), blocks, blockPitch, width, height, bgra, pitch});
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
