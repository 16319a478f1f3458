#include "platform/d3dx/D3DXBmp.h"

#include <bit>

namespace os::d3dx {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;  // the smallest header with 32-bit sides
constexpr uint32_t kPlain = 0;            // BI_RGB
constexpr uint32_t kBitFields = 3;        // BI_BITFIELDS

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// One channel of a bit-field texel: where its bits sit and how to widen them to 8 bits.
struct Field {
    uint32_t mask = 0;
    unsigned shift = 0;
    uint32_t max = 0;  // the largest value of the field, 0 for an absent channel

    // Masks must be one run of bits; an empty mask is an absent channel.
    bool Set(uint32_t m)
    {
        mask = m;
        if (m == 0)
            return true;
        shift = unsigned(std::countr_zero(m));
        uint32_t run = m >> shift;
        if ((run & (run + 1)) != 0)
            return false;
        max = run;
        return true;
    }
    uint8_t Get(uint32_t texel, uint8_t absent) const
    {
        if (max == 0)
            return absent;
        uint64_t v = (texel & mask) >> shift;
        return uint8_t((v * 255 + max / 2) / max);  // rounded widening (or narrowing)
    }
};

} // namespace

bool IsBmpFile(const uint8_t* data, size_t size)
{
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool ReadBmp(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit)
{
    if (!IsBmpFile(data, size) || size < kFileHeaderSize + kInfoHeaderSize)
        return false;
    const uint32_t dataOffset = U32(data + 10);
    const uint8_t* info = data + kFileHeaderSize;
    const uint32_t infoSize = U32(info);
    // 40 (plain), 52 and 56 (with masks), 108 and 124 (with colour spaces).
    if (infoSize < kInfoHeaderSize || uint64_t(kFileHeaderSize) + infoSize > size)
        return false;
    const int32_t width = int32_t(U32(info + 4));
    const int32_t rawHeight = int32_t(U32(info + 8));
    const uint32_t bits = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return false;
    const bool topDown = rawHeight < 0;
    const uint32_t height = uint32_t(topDown ? -rawHeight : rawHeight);
    if (uint32_t(width) > kImageFileMaxSide || height > kImageFileMaxSide)
        return false;
    if (bits != 24 && bits != 32)
        return false;

    Field red, green, blue, alpha;
    bool hasAlpha = false;
    if (compression == kBitFields) {
        if (bits != 32)
            return false;
        // Masks sit inside a longer header, or follow the 40-byte one.
        const uint8_t* masks = info + kInfoHeaderSize;
        if (infoSize < 52 && kFileHeaderSize + kInfoHeaderSize + 12 > size)
            return false;
        if (!red.Set(U32(masks)) || !green.Set(U32(masks + 4)) || !blue.Set(U32(masks + 8)))
            return false;
        if (infoSize >= 56) {
            if (!alpha.Set(U32(masks + 12)))
                return false;
            hasAlpha = alpha.mask != 0;
        }
    } else if (compression == kPlain) {
        // The fourth byte of a plain 32-bit texel is unused: the picture is opaque.
        blue.Set(0x000000FF);
        green.Set(0x0000FF00);
        red.Set(0x00FF0000);
    } else {
        return false;
    }

    const uint64_t rowBytes = uint64_t(width) * (bits / 8);
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    // The last row may come without its padding.
    if (uint64_t(dataOffset) + stride * (height - 1) + rowBytes > size)
        return false;
    if (!SizeImage(image, uint32_t(width), height, hasAlpha, limit))
        return false;

    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t fileRow = topDown ? y : height - 1 - y;
        const uint8_t* src = data + dataOffset + stride * fileRow;
        uint8_t* dst = image.texels.data() + uint64_t(y) * uint32_t(width) * 4;
        for (int32_t x = 0; x < width; ++x, dst += 4) {
            const uint32_t texel = bits == 24 ? U16(src) | uint32_t(src[2]) << 16 : U32(src);
            src += bits / 8;
            dst[0] = blue.Get(texel, 0);
            dst[1] = green.Get(texel, 0);
            dst[2] = red.Get(texel, 0);
            dst[3] = alpha.Get(texel, 255);
        }
    }
    return true;
}

bool WriteBmp(const ImageBGRA& image, std::vector<uint8_t>& out)
{
    if (!IsWholeImage(image))
        return false;
    const uint64_t rowBytes = uint64_t(image.width) * 3;
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    const uint64_t pixelBytes = stride * image.height;
    const uint64_t fileSize = kFileHeaderSize + kInfoHeaderSize + pixelBytes;
    if (fileSize > UINT32_MAX)
        return false;

    out.clear();
    out.reserve(size_t(fileSize));
    out.push_back('B');
    out.push_back('M');
    PutU32(out, uint32_t(fileSize));
    PutU32(out, 0);
    PutU32(out, uint32_t(kFileHeaderSize + kInfoHeaderSize));
    PutU32(out, kInfoHeaderSize);
    PutU32(out, image.width);
    PutU32(out, image.height);  // positive: rows bottom-up, the common order
    PutU16(out, 1);             // planes
    PutU16(out, 24);
    PutU32(out, kPlain);
    PutU32(out, uint32_t(pixelBytes));
    PutU32(out, 2835);  // 72 dots per inch, in dots per metre
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
    for (uint32_t y = image.height; y-- > 0;) {
        const uint8_t* src = image.texels.data() + uint64_t(y) * image.width * 4;
        for (uint32_t x = 0; x < image.width; ++x, src += 4) {
            out.push_back(src[0]);
            out.push_back(src[1]);
            out.push_back(src[2]);
        }
        out.insert(out.end(), size_t(stride - rowBytes), 0);
    }
    return true;
}

} // namespace os::d3dx
