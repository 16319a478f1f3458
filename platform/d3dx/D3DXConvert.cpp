/*
 * Converts between surface memory in a Direct3D format and a packed image of four bytes per texel
 * in B, G, R, A order. CanConvert guards both directions. DXT formats are handed over whole to
 * DecodeDxt or EncodeDxt; the others go row by row, stepping by pitch in the surface and by width
 * * 4 in the image.
 */
#include "platform/d3dx/D3DXConvert.h"

#include <cstring>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DPixels.h"

namespace os::d3dx {

using namespace os::d3d;

bool CanConvert(D3DFORMAT format) { return IsColourFormat(format) || IsDxtFormat(format); }

bool HasAlpha(D3DFORMAT format)
{
    // DXT1 is listed because its blocks can mark texels as transparent; X8R8G8B8 falls to the
    // default.
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8:
    case D3DFMT_A8L8: case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
        return true;
    default:
        return false;
    }
}

ImageBGRA MakeImage(uint32_t width, uint32_t height)
{
    ImageBGRA image;
    image.width = width;
    image.height = height;
    // Widening before the multiplication keeps the product from being computed in 32 bits.
    image.texels.assign((size_t)width * height * 4, 0);
    return image;
}

bool ReadTexels(D3DFORMAT format, const uint8_t* bits, uint64_t pitch, uint32_t width, uint32_t height,
                ImageBGRA& image)
{
    if (!CanConvert(format))
        return false;
    image = MakeImage(width, height);
    image.hasAlpha = HasAlpha(format);
    if (IsDxtFormat(format)) {
        DecodeDxt(format, bits, pitch, width, height, image.texels.data(), (uint64_t)width * 4);
        return true;
    }
    // The result is used without a null test, so every colour format that CanConvert accepts must
    // be known to FindFormat.
    const uint32_t bytes = FindFormat(format)->bytes;
    for (uint32_t y = 0; y < height; ++y) {
        // Pitch may exceed the texel bytes: three 16-bit texels fill 6 bytes, but with a pitch of
        // 8 row 2 starts at byte 16.
        const uint8_t* in = bits + (uint64_t)y * pitch;
        uint8_t* out = image.texels.data() + (size_t)y * width * 4;
        // X8R8G8B8 is not copied here, since its fourth byte is no alpha; ReadTexel supplies that
        // value.
        if (format == D3DFMT_A8R8G8B8) {
            std::memcpy(out, in, (size_t)width * 4);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x, in += bytes, out += 4) {
            const Bgra c = ReadTexel(format, in);
            out[0] = c.b;
            out[1] = c.g;
            out[2] = c.r;
            out[3] = c.a;
        }
    }
    return true;
}

bool WriteTexels(const ImageBGRA& image, D3DFORMAT format, uint8_t* bits, uint64_t pitch, DxtEncoder encoder)
{
    if (!CanConvert(format))
        return false;
    // The image must already hold width * height * 4 bytes, as its size is not checked here.
    const uint32_t width = image.width, height = image.height;
    if (IsDxtFormat(format)) {
        EncodeDxt(format, image.texels.data(), (uint64_t)width * 4, width, height, bits, pitch, encoder);
        return true;
    }
    const uint32_t bytes = FindFormat(format)->bytes;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = image.texels.data() + (size_t)y * width * 4;
        uint8_t* out = bits + (uint64_t)y * pitch;
        // X8R8G8B8 can be copied in this direction, because the format ignores the fourth byte.
        if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
            std::memcpy(out, in, (size_t)width * 4);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x, in += 4, out += bytes)
            WriteTexel(format, out, Bgra{in[0], in[1], in[2], in[3]});
    }
    return true;
}

} // namespace os::d3dx
