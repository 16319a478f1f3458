/*
 * Reads and writes 2D DDS images with their mip levels, turning the header into a D3DFORMAT and
 * back through one table of bit masks and the DXT codes. Reading goes through ReadDdsHeader, which
 * checks the header and the byte count of the levels before ReadDds copies any of them. WriteDds
 * checks the image first and then lays out the header and the levels in order. A file stores no
 * offsets for its levels, so both sides derive them from format, width and height and must agree
 * on those sizes. No state is kept between calls.
 */
#include "platform/d3dx/D3DXDds.h"

#include <cstring>

#include "platform/d3d/D3DFormats.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {
constexpr uint32_t kMagic = 0x20534444u;  // "DDS "
// Counts the header without the four magic bytes: 4 + 124 gives the 128 of kDdsHeaderBytes.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

// Header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDSD_DEPTH = 0x800000;
// Pixel-format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000, DDPF_BUMPLUMINANCE = 0x40000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t kBumpFlags = DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV;
// Flags that take part in matching a layout. Other bits in the pixel-format flags are dropped
// before the comparison, so they do not make a file unknown.
constexpr uint32_t kLayoutFlags =
    DDPF_ALPHAPIXELS | DDPF_ALPHA | DDPF_RGB | DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV;
// Capabilities.
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_VOLUME = 0x200000;

// Field offsets from the start of the file.
enum : size_t {
    // These count the magic too, so each is four more than the field's place within the header
    // proper.
    kOffSize = 4, kOffFlags = 8, kOffHeight = 12, kOffWidth = 16, kOffPitch = 20, kOffDepth = 24,
    kOffMipCount = 28, kOffPfSize = 76, kOffPfFlags = 80, kOffFourCC = 84, kOffBitCount = 88,
    kOffRMask = 92, kOffGMask = 96, kOffBMask = 100, kOffAMask = 104, kOffCaps = 108, kOffCaps2 = 112,
};

// The bit-mask layouts of the formats that are not four-character codes.
struct MaskLayout {
    // For luminance and bump formats the r, g and b masks hold whatever components the format has,
    // in the header's mask order.
    D3DFORMAT format;
    uint32_t flags, bits, r, g, b, a;
};
// Shared by reader and writer, so a format added here is both read and written. Flags and bit
// count alone do not identify an entry: X8R8G8B8 and X8B8G8R8 are both 32-bit DDPF_RGB and differ
// in the red mask, 0xFF0000 against 0xFF.
const MaskLayout kLayouts[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xFF},
    {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_V8U8, DDPF_BUMPDUDV, 16, 0xFF, 0xFF00, 0, 0},
    {D3DFMT_L6V5U5, DDPF_BUMPLUMINANCE, 16, 0x1F, 0x3E0, 0xFC00, 0},
    {D3DFMT_X8L8V8U8, DDPF_BUMPLUMINANCE, 32, 0xFF, 0xFF00, 0xFF0000, 0},
};

bool IsDxt(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// Puts a little-endian value together byte by byte, so neither alignment nor the machine's byte
// order matters. The caller must know that at + 4 bytes are there.
uint32_t U32(const uint8_t* p, size_t at)
{
    return (uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) | ((uint32_t)p[at + 3] << 24);
}

void PutU32(uint8_t* p, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + i] = (uint8_t)(v >> (8 * i));
}

// Returns false so that a check can refuse and give its reason in one statement; a null `error`
// drops the reason.
bool Fail(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return false;
}

// Finds the format from the pixel-format fields, or D3DFMT_UNKNOWN. A four-character code decides
// alone, and the masks are then not looked at.
D3DFORMAT FormatOf(const uint8_t* h)
{
    const uint32_t flags = U32(h, kOffPfFlags);
    if (flags & DDPF_FOURCC) {
        // The DXT values of D3DFORMAT are their four-character codes, so the field casts directly.
        // Any other code is refused here, even if it equals some other D3DFORMAT value.
        const D3DFORMAT f = (D3DFORMAT)U32(h, kOffFourCC);
        return IsDxt(f) ? f : D3DFMT_UNKNOWN;
    }
    // Writers differ on the bump flags: a bump layout is read with either bump flag or both (the
    // masks tell the bump layouts apart); every other layout needs its flags exactly.
    const uint32_t layoutFlags = flags & kLayoutFlags;
    for (const MaskLayout& l : kLayouts) {
        // Example: a 16-bit file flagged 0x40000 passes this test for V8U8, whose own flag is
        // 0x80000, because one bump flag is set and nothing else differs. The red mask then
        // decides: 0xFF is V8U8, 0x1F is L6V5U5.
        const bool sameFlags = (l.flags & kBumpFlags) ? (layoutFlags & kBumpFlags) != 0 &&
                                                            (layoutFlags & ~kBumpFlags) == (l.flags & ~kBumpFlags)
                                                      : layoutFlags == l.flags;
        if (!sameFlags || U32(h, kOffBitCount) != l.bits)
            continue;
        // False only for A8, whose R, G and B masks are therefore not compared.
        const bool colour = (l.flags & ~(DDPF_ALPHAPIXELS | DDPF_ALPHA)) != 0;
        const bool alpha = (l.flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) != 0;
        if (colour && (U32(h, kOffRMask) != l.r || U32(h, kOffGMask) != l.g || U32(h, kOffBMask) != l.b))
            continue;
        // Layouts without alpha skip this, so a stray alpha mask in an X8R8G8B8 file is ignored.
        if (alpha && U32(h, kOffAMask) != l.a)
            continue;
        return l.format;
    }
    return D3DFMT_UNKNOWN;
}
} // namespace

bool IsDdsFile(const void* data, size_t size)
{
    return data && size >= 4 && U32((const uint8_t*)data, 0) == kMagic;
}

bool ReadDdsInfo(const void* data, size_t size, DdsImage& info, std::string* error)
{
    return ReadDdsHeader(data, size, size, info, error);
}

// Each check makes the next one possible: the length before the fields, the sides before the level
// count, the count before the sum of sizes. `info` is cleared first and filled last, so a refusal
// leaves it empty.
bool ReadDdsHeader(const void* data, size_t headBytes, uint64_t size, DdsImage& info, std::string* error)
{
    info = DdsImage{};
    // With the 128-byte check below, this also guarantees that size - kDdsHeaderBytes cannot wrap.
    if (headBytes > size)
        return Fail(error, "DDS head larger than its file");
    if (!IsDdsFile(data, headBytes))
        return Fail(error, "not a DDS file");
    if (headBytes < kDdsHeaderBytes)
        return Fail(error, "DDS header truncated");
    const uint8_t* h = (const uint8_t*)data;
    if (U32(h, kOffSize) != kHeaderSize || U32(h, kOffPfSize) != kPixelFormatSize)
        return Fail(error, "DDS header has a wrong size field");
    const uint32_t flags = U32(h, kOffFlags);
    const uint32_t caps = U32(h, kOffCaps);
    // A depth of 0 or 1 still describes a flat image and is accepted.
    if ((U32(h, kOffCaps2) & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME)) || ((flags & DDSD_DEPTH) && U32(h, kOffDepth) > 1))
        return Fail(error, "DDS cube maps and volumes are not read");
    const uint32_t width = U32(h, kOffWidth), height = U32(h, kOffHeight);
    if (width < 1 || width > kDdsMaxSide || height < 1 || height > kDdsMaxSide)
        return Fail(error, "DDS image side out of range");
    const D3DFORMAT format = FormatOf(h);
    if (format == D3DFMT_UNKNOWN)
        return Fail(error, "DDS pixel format unknown");
    uint32_t levels = 1;
    // Without either flag the count field is ignored, and a flagged count of 0 is read as one
    // level.
    if ((flags & DDSD_MIPMAPCOUNT) || (caps & DDSCAPS_MIPMAP))
        levels = U32(h, kOffMipCount) ? U32(h, kOffMipCount) : 1;
    // Must come before the loop, which would otherwise run as often as a 32-bit field from the
    // file says.
    if (levels > FullChainLevels(width, height))
        return Fail(error, "DDS has more levels than the full chain");
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < levels; ++i)
        bytes += ImageBytes(format, LevelSide(width, i), LevelSide(height, i));
    // Bytes after the last level are accepted.
    if (bytes > size - kDdsHeaderBytes)
        return Fail(error, "DDS level bytes missing");
    info.format = format;
    info.width = width;
    info.height = height;
    // The level count is handed over as this many empty vectors, which ReadDds then fills.
    info.levels.resize(levels);
    return true;
}

bool ReadDds(const void* data, size_t size, DdsImage& image, std::string* error)
{
    if (!ReadDdsInfo(data, size, image, error))
        return false;
    // The cursor needs no bounds checks of its own: ReadDdsInfo has added up these same sizes
    // against `size`.
    const uint8_t* p = (const uint8_t*)data + kDdsHeaderBytes;
    for (uint32_t i = 0; i < image.levels.size(); ++i) {
        const size_t bytes = (size_t)ImageBytes(image.format, LevelSide(image.width, i), LevelSide(image.height, i));
        image.levels[i].assign(p, p + bytes);
        p += bytes;
    }
    return true;
}

// All checks run before `out` is touched, so a refused image leaves the caller's bytes as they
// were.
bool WriteDds(const DdsImage& image, std::vector<uint8_t>& out)
{
    const bool dxt = IsDxt(image.format);
    const MaskLayout* layout = nullptr;
    for (const MaskLayout& l : kLayouts)
        if (l.format == image.format)
            layout = &l;
    if ((!dxt && !layout) || image.levels.empty() || image.width < 1 || image.height < 1 ||
        image.levels.size() > FullChainLevels(image.width, image.height))
        return false;
    uint64_t total = kDdsHeaderBytes;
    for (uint32_t i = 0; i < image.levels.size(); ++i) {
        // The sizes must match exactly, since a reader finds level i by adding up the computed
        // sizes of the levels before it.
        if (image.levels[i].size() != ImageBytes(image.format, LevelSide(image.width, i), LevelSide(image.height, i)))
            return false;
        total += image.levels[i].size();
    }
    // Zero filling gives the fields not written below, such as depth and the cube and volume
    // capabilities, their value of 0.
    out.assign(kDdsHeaderBytes, 0);
    out.reserve((size_t)total);
    uint8_t* h = out.data();
    const uint32_t levels = (uint32_t)image.levels.size();
    PutU32(h, 0, kMagic);
    PutU32(h, kOffSize, kHeaderSize);
    PutU32(h, kOffFlags, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT |
                             (dxt ? DDSD_LINEARSIZE : DDSD_PITCH) | (levels > 1 ? DDSD_MIPMAPCOUNT : 0));
    PutU32(h, kOffHeight, image.height);
    PutU32(h, kOffWidth, image.width);
    // DXT stores the byte size of the whole top level here, the other formats that of one row. A
    // 64 x 64 DXT1 image has 16 x 16 blocks of 8 bytes, so 2048.
    PutU32(h, kOffPitch, (uint32_t)(dxt ? image.levels[0].size() : RowPitch(image.format, image.width)));
    PutU32(h, kOffMipCount, levels);
    PutU32(h, kOffPfSize, kPixelFormatSize);
    if (dxt) {
        PutU32(h, kOffPfFlags, DDPF_FOURCC);
        PutU32(h, kOffFourCC, (uint32_t)image.format);
    } else {
        PutU32(h, kOffPfFlags, layout->flags);
        PutU32(h, kOffBitCount, layout->bits);
        PutU32(h, kOffRMask, layout->r);
        PutU32(h, kOffGMask, layout->g);
        PutU32(h, kOffBMask, layout->b);
        PutU32(h, kOffAMask, layout->a);
    }
    PutU32(h, kOffCaps, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
    for (const std::vector<uint8_t>& level : image.levels)
        out.insert(out.end(), level.begin(), level.end());
    return true;
}

} // namespace os::d3dx
