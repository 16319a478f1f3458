#include "platform/d3dx/D3DXTga.h"

#include <algorithm>

namespace os::d3dx {

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kGrey = 3;
constexpr uint8_t kRunLengthTrueColour = 10;
constexpr uint8_t kTopOrigin = 0x20;    // descriptor bit 5: first row is the top one
constexpr uint8_t kRightOrigin = 0x10;  // descriptor bit 4: rows run right to left

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

struct Header {
    uint32_t idLength, type, width, height, bits, descriptor;
    uint32_t bytesPerTexel() const { return bits / 8; }
};

Header Parse(const uint8_t* p)
{
    return Header{p[0], p[2], U16(p + 12), U16(p + 14), p[16], p[17]};
}

// One texel of the file into B, G, R, A.
void Expand(const uint8_t* src, uint32_t bytes, uint8_t* dst)
{
    if (bytes == 1) {
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = 255;
    } else {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = bytes == 4 ? src[3] : 255;
    }
}

} // namespace

bool IsTgaFile(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize)
        return false;
    const Header h = Parse(data);
    // Colour-map type, first entry, length and entry size all zero.
    if (data[1] != 0 || U16(data + 3) != 0 || U16(data + 5) != 0 || data[7] != 0)
        return false;
    if (h.type == kGrey) {
        if (h.bits != 8)
            return false;
    } else if (h.type == kTrueColour || h.type == kRunLengthTrueColour) {
        if (h.bits != 24 && h.bits != 32)
            return false;
    } else {
        return false;
    }
    if (h.width < 1 || h.height < 1 || (h.descriptor & 0xC0) != 0)  // bits 6-7 (interleave) unused
        return false;
    const uint64_t start = kHeaderSize + h.idLength;
    if (h.type == kRunLengthTrueColour)
        return start + 1 + h.bytesPerTexel() <= size;  // at least one packet
    return start + uint64_t(h.width) * h.height * h.bytesPerTexel() <= size;
}

bool ReadTga(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit)
{
    if (!IsTgaFile(data, size))
        return false;
    const Header h = Parse(data);
    const uint32_t bpp = h.bytesPerTexel();
    const uint64_t texels = uint64_t(h.width) * h.height;
    const uint8_t* src = data + kHeaderSize + h.idLength;
    const uint8_t* end = data + size;
    if (h.type == kRunLengthTrueColour) {
        // A packet holds at most 128 texels in 1 + bpp bytes: a picture larger than the bytes
        // can describe is refused before its texels are allocated.
        const uint64_t packets = uint64_t(end - src) / (1 + bpp);
        if (texels > packets * 128)
            return false;
    }
    if (!SizeImage(image, h.width, h.height, h.bits == 32, limit))
        return false;

    // Texels in file order first, then the rows and columns put the right way round.
    uint8_t* out = image.texels.data();
    if (h.type == kRunLengthTrueColour) {
        uint64_t done = 0;
        while (done < texels) {
            if (end - src < 1)
                return false;
            const uint8_t packet = *src++;
            const uint64_t count = uint64_t(packet & 0x7F) + 1;
            if (count > texels - done)
                return false;  // a run past the last texel is damage
            if (packet & 0x80) {
                if (uint64_t(end - src) < bpp)
                    return false;
                for (uint64_t i = 0; i < count; ++i)
                    Expand(src, bpp, out + (done + i) * 4);
                src += bpp;
            } else {
                if (uint64_t(end - src) < count * bpp)
                    return false;
                for (uint64_t i = 0; i < count; ++i, src += bpp)
                    Expand(src, bpp, out + (done + i) * 4);
            }
            done += count;
        }
    } else {
        for (uint64_t i = 0; i < texels; ++i, src += bpp)
            Expand(src, bpp, out + i * 4);
    }

    const uint64_t rowBytes = uint64_t(h.width) * 4;
    if (!(h.descriptor & kTopOrigin)) {
        for (uint32_t top = 0, bottom = h.height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(out + top * rowBytes, out + (top + 1) * rowBytes, out + bottom * rowBytes);
    }
    if (h.descriptor & kRightOrigin) {
        for (uint32_t y = 0; y < h.height; ++y) {
            uint8_t* row = out + y * rowBytes;
            for (uint32_t l = 0, r = h.width - 1; l < r; ++l, --r)
                std::swap_ranges(row + l * 4, row + l * 4 + 4, row + r * 4);
        }
    }
    return true;
}

bool WriteTga(const ImageBGRA& image, bool keepAlpha, std::vector<uint8_t>& out)
{
    if (!IsWholeImage(image) || image.width > 0xFFFF || image.height > 0xFFFF)
        return false;
    const uint32_t bpp = keepAlpha ? 4 : 3;
    out.assign(kHeaderSize, 0);
    out[2] = kTrueColour;
    out[12] = uint8_t(image.width);
    out[13] = uint8_t(image.width >> 8);
    out[14] = uint8_t(image.height);
    out[15] = uint8_t(image.height >> 8);
    out[16] = uint8_t(bpp * 8);
    out[17] = keepAlpha ? 8 : 0;  // alpha bits; origin bottom-left, the order most readers expect
    out.reserve(kHeaderSize + uint64_t(image.width) * image.height * bpp);
    for (uint32_t y = image.height; y-- > 0;) {
        const uint8_t* src = image.texels.data() + uint64_t(y) * image.width * 4;
        for (uint32_t x = 0; x < image.width; ++x, src += 4)
            out.insert(out.end(), src, src + bpp);
    }
    return true;
}

} // namespace os::d3dx
