// Software rasteriser: texture units. A quad's four coordinates give the level of detail (the
// larger of the two screen directions' texel steps, log2, plus the bias); POINT and LINEAR
// filters (anisotropic and the others as LINEAR), mips NONE, POINT or LINEAR; WRAP, MIRROR,
// CLAMP, BORDER and MIRRORONCE addressing; texel centres at (i + 0.5) / size.
#include <cmath>
#include <cstring>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

using namespace os::d3d;

namespace {

float FloatOfBits(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A texel index, whole but of any size, brought inside [0, size); false for a border texel.
bool AddressTexel(double index, uint32_t size, DWORD mode, uint32_t* out)
{
    const double n = (double)size;
    double at;
    switch (mode) {
    case D3DTADDRESS_CLAMP:
        at = index < 0.0 ? 0.0 : (index > n - 1.0 ? n - 1.0 : index);
        break;
    case D3DTADDRESS_BORDER:
        if (!(index >= 0.0 && index < n))
            return false;
        at = index;
        break;
    case D3DTADDRESS_MIRRORONCE: {
        const double m = index < 0.0 ? -index - 1.0 : index;
        at = m > n - 1.0 ? n - 1.0 : m;
        break;
    }
    case D3DTADDRESS_MIRROR: {
        double r = index - std::floor(index / (2.0 * n)) * (2.0 * n);
        if (r >= n)
            r = 2.0 * n - 1.0 - r;
        at = r;
        break;
    }
    default:  // WRAP
        at = index - std::floor(index / n) * n;
        break;
    }
    // Rounding of very large indices may land just outside.
    if (!(at >= 0.0))
        at = 0.0;
    if (at > n - 1.0)
        at = n - 1.0;
    *out = (uint32_t)at;
    return true;
}

float Signed(int value, float max)
{
    const float f = (float)value / max;
    return f < -1.0f ? -1.0f : f;
}

void Lerp4(const float a[4], const float b[4], float t, float out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = a[c] + (b[c] - a[c]) * t;
}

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
        border[0] = (float)b.r / 255.0f;
        border[1] = (float)b.g / 255.0f;
        border[2] = (float)b.b / 255.0f;
        border[3] = (float)b.a / 255.0f;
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
    for (uint32_t l = 0; l < levelCount; ++l)
        levels[l] = {view.levels[l].bits, view.levels[l].pitch, view.levels[l].width, view.levels[l].height};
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
            decoded[l] = {bgra, (uint64_t)levels[l].width * 4, levels[l].width, levels[l].height};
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
}

void TextureUnit::Texel(const UnitLevel& level, uint32_t x, uint32_t y, float out[4]) const
{
    switch (kind) {
    case TexelKind::Bgra32: case TexelKind::Bgrx32: {
        const uint8_t* p = level.bits + (uint64_t)y * level.pitch + (uint64_t)x * 4;
        out[0] = (float)p[2] / 255.0f;
        out[1] = (float)p[1] / 255.0f;
        out[2] = (float)p[0] / 255.0f;
        out[3] = kind == TexelKind::Bgrx32 ? 1.0f : (float)p[3] / 255.0f;
        return;
    }
    case TexelKind::Colour: {
        const uint32_t bytes = FindFormat(format)->bytes;
        const Bgra c = ReadTexel(format, level.bits + (uint64_t)y * level.pitch + (uint64_t)x * bytes);
        out[0] = (float)c.r / 255.0f;
        out[1] = (float)c.g / 255.0f;
        out[2] = (float)c.b / 255.0f;
        out[3] = (float)c.a / 255.0f;
        return;
    }
    case TexelKind::Bump: {
        const uint8_t* p = level.bits + (uint64_t)y * level.pitch + (uint64_t)x * FindFormat(format)->bytes;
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
            out[2] = format == D3DFMT_X8L8V8U8 ? (float)p[2] / 255.0f : 1.0f;
        }
        return;
    }
    case TexelKind::DxtBlocks: {
        uint8_t block[16 * 4];
        const uint64_t blockBytes = FindFormat(format)->bytes;
        os::d3dx::DecodeDxt(format, level.bits + (uint64_t)(y / 4) * level.pitch + (uint64_t)(x / 4) * blockBytes,
                            level.pitch, 4, 4, block, 16);
        const uint8_t* p = block + (y % 4) * 16 + (x % 4) * 4;
        out[0] = (float)p[2] / 255.0f;
        out[1] = (float)p[1] / 255.0f;
        out[2] = (float)p[0] / 255.0f;
        out[3] = (float)p[3] / 255.0f;
        return;
    }
    case TexelKind::None:
        break;
    }
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}

void TextureUnit::SampleLevel(const UnitLevel& level, bool linear, double u, double v, float out[4]) const
{
    double x = u * (double)level.width, y = v * (double)level.height;
    if (!std::isfinite(x))
        x = 0.0;
    if (!std::isfinite(y))
        y = 0.0;
    uint32_t ix, iy;
    if (!linear) {
        if (!AddressTexel(std::floor(x), level.width, addressU, &ix) ||
            !AddressTexel(std::floor(y), level.height, addressV, &iy)) {
            std::memcpy(out, border, 16);
            return;
        }
        Texel(level, ix, iy, out);
        return;
    }
    x -= 0.5;
    y -= 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const float fx = (float)(x - x0), fy = (float)(y - y0);
    uint32_t xs[2], ys[2];
    const bool inX[2] = {AddressTexel(x0, level.width, addressU, &xs[0]),
                         AddressTexel(x0 + 1.0, level.width, addressU, &xs[1])};
    const bool inY[2] = {AddressTexel(y0, level.height, addressV, &ys[0]),
                         AddressTexel(y0 + 1.0, level.height, addressV, &ys[1])};
    float t[2][2][4];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            if (inX[i] && inY[j])
                Texel(level, xs[i], ys[j], t[j][i]);
            else
                std::memcpy(t[j][i], border, 16);
        }
    float top[4], bottom[4];
    Lerp4(t[0][0], t[0][1], fx, top);
    Lerp4(t[1][0], t[1][1], fx, bottom);
    Lerp4(top, bottom, fy, out);
}

void TextureUnit::SampleQuad(const float u[4], const float v[4], float out[4][4]) const
{
    if (kind == TexelKind::None) {
        for (int i = 0; i < 4; ++i) {
            out[i][0] = out[i][1] = out[i][2] = 0.0f;
            out[i][3] = 1.0f;
        }
        return;
    }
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
    uint32_t level = baseLevel;
    float between = 0.0f;  // weight of the next level
    bool linear;
    if (lod <= 0.0f) {
        linear = magFilter >= D3DTEXF_LINEAR;
    } else {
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
    for (int i = 0; i < 4; ++i) {
        SampleLevel(levels[level], linear, u[i], v[i], out[i]);
        if (between > 0.0f) {
            float next[4];
            SampleLevel(levels[level + 1], linear, u[i], v[i], next);
            Lerp4(out[i], next, between, out[i]);
        }
    }
}

} // namespace os::raster::detail
