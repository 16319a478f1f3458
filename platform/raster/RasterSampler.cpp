// Software rasteriser: texture units. A quad's four coordinates give the level of detail (the
// larger of the two screen directions' texel steps, log2, plus the bias); POINT and LINEAR
// filters (anisotropic and the others as LINEAR), mips NONE, POINT or LINEAR; WRAP, MIRROR,
// CLAMP, BORDER and MIRRORONCE addressing; texel centres at (i + 0.5) / size. Coordinates of
// any size are brought into the texture in 64-bit integers, or in double precision first when
// they are too large for them.
#include <cmath>
#include <cstring>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

using namespace os::d3d;

namespace {

// Byte b as the channel value b / 255.
struct UnitTable {
    float v[256];
    UnitTable()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = (float)i / 255.0f;
    }
};
const UnitTable kUnit;

float FloatOfBits(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

constexpr double kIndexLimit = 4.0e18;

// A coordinate beyond what 64 bits hold (or NaN), brought near the texture first: by the
// addressing period for WRAP and MIRROR, to the edges otherwise.
__attribute__((noinline)) int64_t FarIndex(double x, uint32_t size, DWORD mode)
{
    if (std::isnan(x))
        return 0;
    if (mode == D3DTADDRESS_WRAP || mode == D3DTADDRESS_MIRROR || mode < D3DTADDRESS_WRAP ||
        mode > D3DTADDRESS_MIRRORONCE) {
        const double period = mode == D3DTADDRESS_MIRROR ? 2.0 * size : (double)size;
        x = std::isinf(x) ? 0.0 : x - std::floor(x / period) * period;
        if (!(x > -kIndexLimit && x < kIndexLimit))
            return 0;
        int64_t i = (int64_t)x;
        if ((double)i > x)
            --i;
        return i;
    }
    return x < 0 ? -2 : (int64_t)size + 2;
}

// Whole-texel index of a coordinate in texels: floor(x) in 64 bits.
inline int64_t FloorIndex(double x, uint32_t size, DWORD mode)
{
    if (!(x > -kIndexLimit && x < kIndexLimit))
        return FarIndex(x, size, mode);
    int64_t i = (int64_t)x;
    if ((double)i > x)
        --i;
    return i;
}

// A texel index brought inside [0, size); false for a border texel.
inline bool AddressTexel(int64_t i, uint32_t size, uint32_t mask, DWORD mode, uint32_t* out)
{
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
        if (i < 0 || i >= n)
            return false;
        *out = (uint32_t)i;
        return true;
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

float Signed(int value, float max)
{
    const float f = (float)value / max;
    return f < -1.0f ? -1.0f : f;
}

inline void Lerp4(const float a[4], const float b[4], float t, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = a[c] + (b[c] - a[c]) * t;
}

uint32_t PowerOfTwoMask(uint32_t side) { return (side & (side - 1)) == 0 ? side - 1 : 0; }

} // namespace

void TextureUnit::Bind(const DrawPacket& packet, uint32_t index, DxtCache& cache)
{
    *this = TextureUnit();
    const TextureView& view = packet.textureViews[index];
    if (packet.samplerStates) {
        const DWORD* s = packet.samplerStates[index];
        addressU = s[D3DSAMP_ADDRESSU];
        addressV = s[D3DSAMP_ADDRESSV];
        const Bgra b = FromD3DColor(s[D3DSAMP_BORDERCOLOR]);
        border[0] = kUnit.v[b.r];
        border[1] = kUnit.v[b.g];
        border[2] = kUnit.v[b.b];
        border[3] = kUnit.v[b.a];
        magFilter = s[D3DSAMP_MAGFILTER];
        minFilter = s[D3DSAMP_MINFILTER];
        mipFilter = s[D3DSAMP_MIPFILTER];
        lodBias = FloatOfBits(s[D3DSAMP_MIPMAPLODBIAS]);
        if (!std::isfinite(lodBias))
            lodBias = 0.0f;
        baseLevel = s[D3DSAMP_MAXMIPLEVEL];
    }
    if (view.levelCount == 0)
        return;
    format = view.format;
    levelCount = view.levelCount;
    if (baseLevel >= levelCount)
        baseLevel = levelCount - 1;
    // The level matters when there are levels to choose from, or when the filter differs
    // between magnifying and minifying.
    needsLod = (levelCount > 1 && mipFilter != D3DTEXF_NONE) ||
               ((minFilter >= D3DTEXF_LINEAR) != (magFilter >= D3DTEXF_LINEAR));
    for (uint32_t l = 0; l < levelCount; ++l) {
        const TextureLevelView& v = view.levels[l];
        levels[l] = {v.bits, v.pitch, v.width, v.height, (double)v.width, (double)v.height,
                     PowerOfTwoMask(v.width), PowerOfTwoMask(v.height)};
    }
    switch (format) {
    case D3DFMT_A8R8G8B8: kind = TexelKind::Bgra32; break;
    case D3DFMT_X8R8G8B8: kind = TexelKind::Bgrx32; break;
    case D3DFMT_V8U8: case D3DFMT_L6V5U5: case D3DFMT_X8L8V8U8: kind = TexelKind::Bump; break;
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: {
        // Decoded levels from the cache; when one cannot be held every level is read a block at
        // a time.
        UnitLevel decoded[kMaxTextureLevels];
        bool all = true;
        for (uint32_t l = 0; l < levelCount && all; ++l) {
            const uint8_t* bgra = cache.Get(view.id, l, view);
            all = bgra != nullptr;
            decoded[l] = levels[l];
            decoded[l].bits = bgra;
            decoded[l].pitch = (uint64_t)levels[l].width * 4;
        }
        if (all) {
            std::memcpy(levels, decoded, sizeof(UnitLevel) * levelCount);
            kind = TexelKind::Bgra32;
        } else {
            kind = TexelKind::DxtBlocks;
        }
        break;
    }
    default:
        kind = IsColourFormat(format) ? TexelKind::Colour : TexelKind::None;
        break;
    }
    const FormatInfo* info = FindFormat(format);
    texelBytes = info ? info->bytes : 0;
}

template <TexelKind K>
void TextureUnit::Texel(const UnitLevel& level, uint32_t x, uint32_t y, float out[4]) const
{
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
            out[0] = Signed(du, 15.0f);
            out[1] = Signed(dv, 15.0f);
            out[2] = (float)(w >> 10) / 63.0f;
        } else {
            out[0] = Signed((int8_t)p[0], 127.0f);
            out[1] = Signed((int8_t)p[1], 127.0f);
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

template <TexelKind K>
void TextureUnit::SampleLevel(const UnitLevel& level, bool linear, float u, float v, float out[4]) const
{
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
    const int64_t x0 = FloorIndex(x - 0.5, level.width, addressU), y0 = FloorIndex(y - 0.5, level.height, addressV);
    // The weights: what is left of the coordinate past its texel; none for a coordinate that
    // was brought near the texture.
    double fx = x - 0.5 - (double)x0, fy = y - 0.5 - (double)y0;
    if (!(fx >= 0.0 && fx < 1.0))
        fx = 0.0;
    if (!(fy >= 0.0 && fy < 1.0))
        fy = 0.0;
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

template <TexelKind K>
void TextureUnit::SampleQuadAs(const float u[4], const float v[4], float out[4][4]) const
{
    uint32_t level = baseLevel;
    float between = 0.0f;  // weight of the next level
    bool linear = magFilter >= D3DTEXF_LINEAR;
    if (needsLod) {
        // Texel steps of the quad's two screen directions on level 0.
        const float w0 = (float)levels[0].width, h0 = (float)levels[0].height;
        const float dudx = (u[1] - u[0]) * w0, dvdx = (v[1] - v[0]) * h0;
        const float dudy = (u[2] - u[0]) * w0, dvdy = (v[2] - v[0]) * h0;
        const float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
        const float rho2 = rx > ry ? rx : ry;
        float lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) + lodBias : -INFINITY;
        if (std::isnan(lod))
            lod = 0.0f;
        const uint32_t last = levelCount - 1;
        if (lod > 0.0f) {
            linear = minFilter >= D3DTEXF_LINEAR;
            const float clamped = lod > (float)last ? (float)last : lod;
            if (mipFilter == D3DTEXF_POINT) {
                level = (uint32_t)std::floor(clamped + 0.5f);
            } else if (mipFilter >= D3DTEXF_LINEAR) {
                level = (uint32_t)std::floor(clamped);
                between = clamped - (float)level;
            }
            if (level < baseLevel) {
                level = baseLevel;
                between = 0.0f;
            }
            if (level >= last) {
                level = last;
                between = 0.0f;
            }
        }
    }
    const UnitLevel& l = levels[level];
    for (int i = 0; i < 4; ++i) {
        SampleLevel<K>(l, linear, u[i], v[i], out[i]);
        if (between > 0.0f) {
            float next[4];
            SampleLevel<K>(levels[level + 1], linear, u[i], v[i], next);
            Lerp4(out[i], next, between, out[i]);
        }
    }
}

void TextureUnit::SampleQuad(const float u[4], const float v[4], float out[4][4]) const
{
    switch (kind) {
    case TexelKind::Bgra32: SampleQuadAs<TexelKind::Bgra32>(u, v, out); return;
    case TexelKind::Bgrx32: SampleQuadAs<TexelKind::Bgrx32>(u, v, out); return;
    case TexelKind::Colour: SampleQuadAs<TexelKind::Colour>(u, v, out); return;
    case TexelKind::Bump: SampleQuadAs<TexelKind::Bump>(u, v, out); return;
    case TexelKind::DxtBlocks: SampleQuadAs<TexelKind::DxtBlocks>(u, v, out); return;
    case TexelKind::None: break;
    }
    for (int i = 0; i < 4; ++i) {
        out[i][0] = out[i][1] = out[i][2] = 0.0f;
        out[i][3] = 1.0f;
    }
}

} // namespace os::raster::detail
