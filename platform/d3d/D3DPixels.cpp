/*
 * Converts single texels between their packed memory layout and 8-bit Bgra, so that pixel work can
 * mix formats by reading with one and writing with another. The 16-bit formats are gathered into
 * one little-endian word, whose fields Widen and Narrow scale to and from 8 bits. IsColourFormat,
 * ReadTexel and WriteTexel list the same formats and must be kept in step. No state is held.
 */
#include "platform/d3d/D3DPixels.h"

namespace os::d3d {

namespace {
// Repeats the top bits in the low ones, so that 0 stays 0 and the maximum becomes 255: with 5
// bits, 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. Below 4 bits the right shift would be
// negative.
uint8_t Widen(uint32_t value, int bits) { return (uint8_t)((value << (8 - bits)) | (value >> (2 * bits - 8))); }
uint8_t Widen4(uint32_t value) { return (uint8_t)(value * 17); }
// Rounds to the nearest step and undoes Widen: 132 at 5 bits is (132 * 31 + 127) / 255 = 16.
uint32_t Narrow(uint8_t value, int bits) { return ((uint32_t)value * ((1u << bits) - 1) + 127) / 255; }
uint32_t FormatBytes(D3DFORMAT format) { return format == D3DFMT_A8 || format == D3DFMT_L8 ? 1u : 2u; }
// The weights add up to 256, so white stays 255 after the shift and a grey keeps its value.
uint8_t Luminance(Bgra c) { return (uint8_t)((54 * c.r + 183 * c.g + 19 * c.b + 128) >> 8); }
} // namespace

bool IsColourFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8:
    case D3DFMT_L8: case D3DFMT_A8L8:
        return true;
    default:
        return false;
    }
}

// D3DCOLOR holds alpha in its top byte: 0x80FF0040 gives b 0x40, g 0, r 0xFF, a 0x80.
Bgra FromD3DColor(D3DCOLOR c) { return {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24)}; }

Bgra ReadTexel(D3DFORMAT format, const uint8_t* t)
{
    // One-byte texels (A8, L8) must not read a second byte: the last texel ends the memory.
    const bool wide = FormatBytes(format) >= 2;
    const uint32_t w16 = wide ? (uint32_t)t[0] | ((uint32_t)t[1] << 8) : t[0];
    switch (format) {
    case D3DFMT_A8R8G8B8: return {t[0], t[1], t[2], t[3]};
    case D3DFMT_X8R8G8B8: return {t[0], t[1], t[2], 255};
    case D3DFMT_R8G8B8: return {t[0], t[1], t[2], 255};
    case D3DFMT_A8B8G8R8: return {t[2], t[1], t[0], t[3]};
    case D3DFMT_X8B8G8R8: return {t[2], t[1], t[0], 255};
    case D3DFMT_R5G6B5: return {Widen(w16 & 31, 5), Widen((w16 >> 5) & 63, 6), Widen(w16 >> 11, 5), 255};
    case D3DFMT_X1R5G5B5: return {Widen(w16 & 31, 5), Widen((w16 >> 5) & 31, 5), Widen((w16 >> 10) & 31, 5), 255};
    case D3DFMT_A1R5G5B5:
        return {Widen(w16 & 31, 5), Widen((w16 >> 5) & 31, 5), Widen((w16 >> 10) & 31, 5),
                (uint8_t)((w16 >> 15) ? 255 : 0)};
    case D3DFMT_A4R4G4B4: return {Widen4(w16 & 15), Widen4((w16 >> 4) & 15), Widen4((w16 >> 8) & 15), Widen4(w16 >> 12)};
    case D3DFMT_A8: return {0, 0, 0, t[0]};
    case D3DFMT_L8: return {t[0], t[0], t[0], 255};
    case D3DFMT_A8L8: return {t[0], t[0], t[0], t[1]};
    // An unlisted format reads as opaque black, the defaults of Bgra, while WriteTexel leaves the
    // memory alone.
    default: return {};
    }
}

void WriteTexel(D3DFORMAT format, uint8_t* t, Bgra c)
{
    uint32_t w16 = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8:
        // For X8R8G8B8 the alpha lands in the unused byte, which ReadTexel replaces with 255.
        t[0] = c.b; t[1] = c.g; t[2] = c.r; t[3] = c.a;
        return;
    case D3DFMT_R8G8B8:
        t[0] = c.b; t[1] = c.g; t[2] = c.r;
        return;
    case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
        t[0] = c.r; t[1] = c.g; t[2] = c.b; t[3] = c.a;
        return;
    case D3DFMT_R5G6B5: w16 = Narrow(c.b, 5) | (Narrow(c.g, 6) << 5) | (Narrow(c.r, 5) << 11); break;
    case D3DFMT_X1R5G5B5: w16 = Narrow(c.b, 5) | (Narrow(c.g, 5) << 5) | (Narrow(c.r, 5) << 10); break;
    case D3DFMT_A1R5G5B5:
        // One bit of alpha: 128 and above is opaque, 127 and below is clear.
        w16 = Narrow(c.b, 5) | (Narrow(c.g, 5) << 5) | (Narrow(c.r, 5) << 10) | (c.a >= 128 ? 0x8000u : 0u);
        break;
    case D3DFMT_A4R4G4B4:
        w16 = Narrow(c.b, 4) | (Narrow(c.g, 4) << 4) | (Narrow(c.r, 4) << 8) | (Narrow(c.a, 4) << 12);
        break;
    case D3DFMT_A8: t[0] = c.a; return;
    case D3DFMT_L8: t[0] = Luminance(c); return;
    case D3DFMT_A8L8: t[0] = Luminance(c); t[1] = c.a; return;
    default: return;
    }
    // Only the 16-bit cases break out to here; the others have written their bytes and returned.
    t[0] = (uint8_t)w16;
    t[1] = (uint8_t)(w16 >> 8);
}

} // namespace os::d3d
