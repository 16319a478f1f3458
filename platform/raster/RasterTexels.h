#pragma once
// Software rasteriser: reading single texels and filtering one level, shared by the texture
// units and the rows of directly shaded triangles so that both inline them.
#include <cmath>
#include <cstring>

#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

// Byte b as the channel value b / 255.
struct UnitTable {
    float v[256];
    UnitTable()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = (float)i / 255.0f;
    }
};
extern const UnitTable kUnit;

constexpr double kIndexLimit = 4.0e18;

// A coordinate beyond what 64 bits hold (or NaN), brought near the texture first: by the
// addressing period for WRAP and MIRROR, to the edges otherwise.
__attribute__((noinline)) int64_t FarIndex(double x, uint32_t size, os::d3d::DWORD mode);

// Whole-texel index of a coordinate in texels: floor(x) in 64 bits.
inline int64_t FloorIndex(double x, uint32_t size, os::d3d::DWORD mode)
{
    if (!(x > -kIndexLimit && x < kIndexLimit))
        return FarIndex(x, size, mode);
    int64_t i = (int64_t)x;
    if ((double)i > x)
        --i;
    return i;
}

// A texel index brought inside [0, size); false for a border texel.
inline bool AddressTexel(int64_t i, uint32_t size, uint32_t mask, os::d3d::DWORD mode, uint32_t* out)
{
    using namespace os::d3d;
        const int64_t n = size;
    // Inside the texture every mode agrees.
    if ((uint64_t)i < (uint64_t)n) {
        *out = (uint32_t)i;
        return true;
    }
    switch (mode) {
    case D3DTADDRESS_CLAMP:
        *out = (uint32_t)(i < 0 ? 0 : (i >= n ? n - 1 : i));
        return true;
    case D3DTADDRESS_BORDER:
        return false;
    case D3DTADDRESS_MIRROR: {
        const int64_t period = 2 * n;
        int64_t m = mask ? (i & (period - 1)) : i % period;
        if (m < 0)
            m += period;
        *out = (uint32_t)(m < n ? m : period - 1 - m);
        return true;
    }
    case D3DTADDRESS_MIRRORONCE: {
        const int64_t m = i < 0 ? -(i + 1) : i;
        *out = (uint32_t)(m >= n ? n - 1 : m);
        return true;
    }
    default: {  // WRAP, and values outside the table
        if (mask) {
            *out = (uint32_t)(i & mask);
            return true;
        }
        int64_t m = i % n;
        if (m < 0)
            m += n;
        *out = (uint32_t)m;
        return true;
    }
    }
}

inline float SignedChannel(int value, float max)
{
    const float f = (float)value / max;
    return f < -1.0f ? -1.0f : f;
}

inline void Lerp4(const float a[4], const float b[4], float t, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = a[c] + (b[c] - a[c]) * t;
}

template <TexelKind K>
inline void TextureUnit::Texel(const UnitLevel& level, uint32_t x, uint32_t y, float out[4]) const
{
    using namespace os::d3d;
    if constexpr (K == TexelKind::Bgra32 || K == TexelKind::Bgrx32) {
        const uint8_t* p = level.bits + (uint64_t)y * level.pitch + (uint64_t)x * 4;
        out[0] = kUnit.v[p[2]];
        out[1] = kUnit.v[p[1]];
        out[2] = kUnit.v[p[0]];
        out[3] = K == TexelKind::Bgrx32 ? 1.0f : kUnit.v[p[3]];
    } else if constexpr (K == TexelKind::Colour) {
        const Bgra c = ReadTexel(format, level.bits + (uint64_t)y * level.pitch + (uint64_t)x * texelBytes);
        out[0] = kUnit.v[c.r];
        out[1] = kUnit.v[c.g];
        out[2] = kUnit.v[c.b];
        out[3] = kUnit.v[c.a];
    } else if constexpr (K == TexelKind::Bump) {
        const uint8_t* p = level.bits + (uint64_t)y * level.pitch + (uint64_t)x * texelBytes;
        out[3] = 1.0f;
        if (format == D3DFMT_L6V5U5) {
            const uint32_t w = (uint32_t)p[0] | ((uint32_t)p[1] << 8);
            const int du = (int)(w & 31) - ((w & 16) ? 32 : 0);
            const int dv = (int)((w >> 5) & 31) - ((w & 512) ? 32 : 0);
            out[0] = SignedChannel(du, 15.0f);
            out[1] = SignedChannel(dv, 15.0f);
            out[2] = (float)(w >> 10) / 63.0f;
        } else {
            out[0] = SignedChannel((int8_t)p[0], 127.0f);
            out[1] = SignedChannel((int8_t)p[1], 127.0f);
            out[2] = format == D3DFMT_X8L8V8U8 ? kUnit.v[p[2]] : 1.0f;
        }
    } else if constexpr (K == TexelKind::DxtBlocks) {
        uint8_t block[16 * 4];
        os::d3dx::DecodeDxt(format, level.bits + (uint64_t)(y / 4) * level.pitch + (uint64_t)(x / 4) * texelBytes,
                            level.pitch, 4, 4, block, 16);
        const uint8_t* p = block + (y % 4) * 16 + (x % 4) * 4;
        out[0] = kUnit.v[p[2]];
        out[1] = kUnit.v[p[1]];
        out[2] = kUnit.v[p[0]];
        out[3] = kUnit.v[p[3]];
    } else {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
    }
}

// A B, G, R, A texel as r, g, b, a (alpha 1 for X8R8G8B8).
template <TexelKind K>
inline void Texel32(const uint8_t* p, float out[4])
{
    out[0] = kUnit.v[p[2]];
    out[1] = kUnit.v[p[1]];
    out[2] = kUnit.v[p[0]];
    out[3] = K == TexelKind::Bgrx32 ? 1.0f : kUnit.v[p[3]];
}

// Four texels' channels filtered with the weights wx and wy: each lerp a + (b - a) t, the top
// and bottom pairs along x, then down.
inline void Bilerp4(const float t00[4], const float t01[4], const float t10[4], const float t11[4], float wx,
                    float wy, float out[4])
{
    for (int c = 0; c < 4; ++c) {
        const float top = t00[c] + (t01[c] - t00[c]) * wx;
        const float bottom = t10[c] + (t11[c] - t10[c]) * wx;
        out[c] = top + (bottom - top) * wy;
    }
}

// The four texels at and after (x0, y0) of a 32-bit level tiled with sides of powers of two,
// found by the level's masks, filtered with the weights wx and wy (each lerp a + (b - a) t).
template <TexelKind K>
inline void FilterTiled32(const UnitLevel& level, int64_t x0, int64_t y0, float wx, float wy, float out[4])
{
    const uint64_t x1 = (uint64_t)(x0 & level.maskX) * 4, x2 = (uint64_t)((x0 + 1) & level.maskX) * 4;
    const uint8_t* row0 = level.bits + (uint64_t)(y0 & level.maskY) * level.pitch;
    const uint8_t* row1 = level.bits + (uint64_t)((y0 + 1) & level.maskY) * level.pitch;
    float t00[4], t01[4], t10[4], t11[4];
    Texel32<K>(row0 + x1, t00);
    Texel32<K>(row0 + x2, t01);
    Texel32<K>(row1 + x1, t10);
    Texel32<K>(row1 + x2, t11);
    Bilerp4(t00, t01, t10, t11, wx, wy, out);
}

// A bilinear sample of a 32-bit level tiled with sides of powers of two at texel coordinates
// (xm, ym) (the centres at whole numbers): the texels by the level's masks, as AddressTexel
// wraps them, filtered as SampleLevel filters inside.
template <TexelKind K>
inline void SampleTiled32(const UnitLevel& level, double xm, double ym, float out[4])
{
    const int64_t x0 = FloorIndex(xm, level.width, os::d3d::D3DTADDRESS_WRAP);
    const int64_t y0 = FloorIndex(ym, level.height, os::d3d::D3DTADDRESS_WRAP);
    // The weights: what is left of the coordinate past its texel; none for a coordinate that
    // was brought near the texture.
    double fx = xm - (double)x0, fy = ym - (double)y0;
    if (!(fx >= 0.0 && fx < 1.0))
        fx = 0.0;
    if (!(fy >= 0.0 && fy < 1.0))
        fy = 0.0;
    FilterTiled32<K>(level, x0, y0, (float)fx, (float)fy, out);
}

// SampleTiled32 for the four pixels of a quad: the texel-space coordinates (u and v times the
// sides, less half a texel, in double), their floors (truncation, one less where that lies
// above) and what is left past them. False, with nothing sampled, when a coordinate lies beyond
// 32 bits (or is not a number), which SampleTiled32 takes.
template <TexelKind K>
inline bool SampleQuadTiled32(const UnitLevel& level, const float u[4], const float v[4], float out[4][4])
{
    // Each step over the four pixels alike, without branches (the compiler does them in pairs).
    double xm[4], ym[4];
    for (int p = 0; p < 4; ++p)
        xm[p] = (double)u[p] * level.fw - 0.5;
    for (int p = 0; p < 4; ++p)
        ym[p] = (double)v[p] * level.fh - 0.5;
    int inside = 1;
    for (int p = 0; p < 4; ++p)
        inside &= (std::fabs(xm[p]) < 2147483000.0) & (std::fabs(ym[p]) < 2147483000.0);
    if (!inside)
        return false;
    int32_t xi[4], yi[4];
    for (int p = 0; p < 4; ++p)
        xi[p] = (int32_t)xm[p];
    for (int p = 0; p < 4; ++p)
        yi[p] = (int32_t)ym[p];
    for (int p = 0; p < 4; ++p) {
        xi[p] -= (double)xi[p] > xm[p] ? 1 : 0;
        yi[p] -= (double)yi[p] > ym[p] ? 1 : 0;
    }
    float wx[4], wy[4];
    for (int p = 0; p < 4; ++p) {
        wx[p] = (float)(xm[p] - (double)xi[p]);
        wy[p] = (float)(ym[p] - (double)yi[p]);
    }
    for (int p = 0; p < 4; ++p)
        FilterTiled32<K>(level, xi[p], yi[p], wx[p], wy[p], out[p]);
    return true;
}

template <TexelKind K>
inline void TextureUnit::SampleLevel(const UnitLevel& level, bool linear, float u, float v, float out[4]) const
{
    // Texels inside the level here, inlined where the callers sample; the edges and the
    // addressing modes in SampleEdge, which works the same coordinates out again.
    const double x = (double)u * level.fw, y = (double)v * level.fh;
    if (!linear) {
        // Every address mode agrees inside; floor is the truncation.
        if (x >= 0.0 && x < level.fw && y >= 0.0 && y < level.fh) {
            Texel<K>(level, (uint32_t)x, (uint32_t)y, out);
            return;
        }
        SampleEdge<K>(level, linear, u, v, out);
        return;
    }
    const double xm = x - 0.5, ym = y - 0.5;
    if (!(xm >= 0.0 && xm < level.fw - 1.0 && ym >= 0.0 && ym < level.fh - 1.0)) {
        if constexpr (K == TexelKind::Bgra32 || K == TexelKind::Bgrx32) {
            if (addressU == os::d3d::D3DTADDRESS_WRAP && addressV == os::d3d::D3DTADDRESS_WRAP && level.maskX &&
                level.maskY) {
                SampleTiled32<K>(level, xm, ym, out);
                return;
            }
        }
        SampleEdge<K>(level, linear, u, v, out);
        return;
    }
    const uint32_t i = (uint32_t)xm, j = (uint32_t)ym;
    const float fx = (float)(xm - (double)i), fy = (float)(ym - (double)j);
    float t[2][2][4];
    Texel<K>(level, i, j, t[0][0]);
    Texel<K>(level, i + 1, j, t[0][1]);
    Texel<K>(level, i, j + 1, t[1][0]);
    Texel<K>(level, i + 1, j + 1, t[1][1]);
    float top[4], bottom[4];
    Lerp4(t[0][0], t[0][1], fx, top);
    Lerp4(t[1][0], t[1][1], fx, bottom);
    Lerp4(top, bottom, fy, out);
}

template <TexelKind K>
__attribute__((noinline)) void TextureUnit::SampleEdge(const UnitLevel& level, bool linear, float u, float v, float out[4]) const
{
    using namespace os::d3d;
    const double x = (double)u * level.fw, y = (double)v * level.fh;
    uint32_t ix = 0, iy = 0;
    if (!linear) {
        if (!AddressTexel(FloorIndex(x, level.width, addressU), level.width, level.maskX, addressU, &ix) ||
            !AddressTexel(FloorIndex(y, level.height, addressV), level.height, level.maskY, addressV, &iy)) {
            std::memcpy(out, border, 16);
            return;
        }
        Texel<K>(level, ix, iy, out);
        return;
    }
    const double xm = x - 0.5, ym = y - 0.5;
    const int64_t x0 = FloorIndex(xm, level.width, addressU), y0 = FloorIndex(ym, level.height, addressV);
    // The weights: what is left of the coordinate past its texel; none for a coordinate that
    // was brought near the texture.
    double fx = x - 0.5 - (double)x0, fy = y - 0.5 - (double)y0;
    if (!(fx >= 0.0 && fx < 1.0))
        fx = 0.0;
    if (!(fy >= 0.0 && fy < 1.0))
        fy = 0.0;
    if constexpr (K == TexelKind::Bgra32 || K == TexelKind::Bgrx32) {
        // A tiled level whose sides are powers of two.
        if (addressU == D3DTADDRESS_WRAP && addressV == D3DTADDRESS_WRAP && level.maskX && level.maskY) {
            SampleTiled32<K>(level, xm, ym, out);
            return;
        }
    }
    uint32_t xs[2] = {}, ys[2] = {};
    const bool inX[2] = {AddressTexel(x0, level.width, level.maskX, addressU, &xs[0]),
                         AddressTexel(x0 + 1, level.width, level.maskX, addressU, &xs[1])};
    const bool inY[2] = {AddressTexel(y0, level.height, level.maskY, addressV, &ys[0]),
                         AddressTexel(y0 + 1, level.height, level.maskY, addressV, &ys[1])};
    float t[2][2][4];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            if (inX[i] && inY[j])
                Texel<K>(level, xs[i], ys[j], t[j][i]);
            else
                std::memcpy(t[j][i], border, 16);
        }
    float top[4], bottom[4];
    Lerp4(t[0][0], t[0][1], (float)fx, top);
    Lerp4(t[1][0], t[1][1], (float)fx, bottom);
    Lerp4(top, bottom, (float)fy, out);
}

} // namespace os::raster::detail
