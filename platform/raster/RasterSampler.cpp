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
#include "platform/raster/RasterTexels.h"

namespace os::raster::detail {

using namespace os::d3d;

namespace {

float FloatOfBits(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t PowerOfTwoMask(uint32_t side) { return (side & (side - 1)) == 0 ? side - 1 : 0; }

} // namespace

const UnitTable kUnit;

int64_t FarIndex(double x, uint32_t size, DWORD mode)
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
    textureId = view.id;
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
                     PowerOfTwoMask(v.width), PowerOfTwoMask(v.height), v.changes};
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

void TextureUnit::ChooseLevel(float rho2, uint32_t* level, float* between, bool* linear) const
{
    *level = baseLevel;
    *between = 0.0f;
    *linear = magFilter >= D3DTEXF_LINEAR;
    if (!needsLod)
        return;
    // Without a bias and with point or no mips, the level only depends on which of the
    // intervals between rho2 = 1, 2, 8, 32, ... (lod 0, 0.5, 1.5, 2.5, ...) holds rho2: its
    // exponent says so, unless rho2 lies within 2^-12 of a bound, where the logarithm decides.
    if (lodBias == 0.0f && mipFilter <= D3DTEXF_POINT) {
        uint32_t bits;
        std::memcpy(&bits, &rho2, 4);
        const int32_t exponent = (int32_t)(bits >> 23) - 127;  // rho2 >= 0 or NaN: no sign bit
        const uint32_t mantissa = bits & 0x7FFFFFu;
        constexpr uint32_t kNear = 1u << 11;  // 2^-12 of the mantissa's range
        const bool lowNear = mantissa < kNear, highNear = mantissa >= 0x800000u - kNear;
        if (bits < 0x7F800000u && exponent >= -126) {
            // Normal, finite and positive: the bounds are at exponents 0 (lod 0) and odd ones.
            if (exponent < 0) {
                if (!(exponent == -1 && highNear))
                    return;  // lod below 0
            } else if (!((exponent & 1) ? lowNear : (highNear || (exponent == 0 && lowNear)))) {
                // As below: the nearest level (none without mips), at least the base, at most
                // the last.
                *linear = minFilter >= D3DTEXF_LINEAR;
                uint32_t l = mipFilter == D3DTEXF_POINT ? (uint32_t)(exponent + 1) >> 1 : baseLevel;
                if (l < baseLevel)
                    l = baseLevel;
                if (l >= levelCount - 1)
                    l = levelCount - 1;
                *level = l;
                return;
            }
        }
    }
    float lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) + lodBias : -INFINITY;
    if (std::isnan(lod))
        lod = 0.0f;
    if (!(lod > 0.0f))
        return;
    const uint32_t last = levelCount - 1;
    *linear = minFilter >= D3DTEXF_LINEAR;
    const float clamped = lod > (float)last ? (float)last : lod;
    uint32_t l = baseLevel;
    float b = 0.0f;
    if (mipFilter == D3DTEXF_POINT) {
        l = (uint32_t)std::floor(clamped + 0.5f);
    } else if (mipFilter >= D3DTEXF_LINEAR) {
        l = (uint32_t)std::floor(clamped);
        b = clamped - (float)l;
    }
    if (l < baseLevel) {
        l = baseLevel;
        b = 0.0f;
    }
    if (l >= last) {
        l = last;
        b = 0.0f;
    }
    *level = l;
    *between = b;
}

template <TexelKind K>
void TextureUnit::SampleQuadAs(const float u[4], const float v[4], float out[4][4]) const
{
    uint32_t level;
    float between;
    bool linear;
    float rho2 = 0.0f;
    if (needsLod) {
        // Texel steps of the quad's two screen directions on level 0.
        const float w0 = (float)levels[0].width, h0 = (float)levels[0].height;
        const float dudx = (u[1] - u[0]) * w0, dvdx = (v[1] - v[0]) * h0;
        const float dudy = (u[2] - u[0]) * w0, dvdy = (v[2] - v[0]) * h0;
        const float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
        rho2 = rx > ry ? rx : ry;
    }
    ChooseLevel(rho2, &level, &between, &linear);
    const UnitLevel& l = levels[level];
#if defined(__SSE2__)
    if constexpr (K == TexelKind::Bgra32 || K == TexelKind::Bgrx32) {
        // A tiled level with sides of powers of two: texels inside and across the edges alike
        // by the masks (inside, those are the texels themselves).
        if (linear && !(between > 0.0f) && addressU == D3DTADDRESS_WRAP && addressV == D3DTADDRESS_WRAP && l.maskX &&
            l.maskY && SampleQuadTiled32<K>(l, u, v, out))
            return;
    }
#endif
    for (int i = 0; i < 4; ++i) {
        SampleLevel<K>(l, linear, u[i], v[i], out[i]);
        if (between > 0.0f) {
            float next[4];
            SampleLevel<K>(levels[level + 1], linear, u[i], v[i], next);
            Lerp4(out[i], next, between, out[i]);
        }
    }
}

void TextureUnit::SampleRow(const os::d3dx::D3DXVECTOR4* coords, size_t coordStride, uint32_t count, float* out,
                            size_t outStride) const
{
    uint32_t level;
    float between;
    bool linear;
    ChooseLevel(0.0f, &level, &between, &linear);
    const UnitLevel& l = levels[level];
    auto coord = [&](uint32_t i) -> const os::d3dx::D3DXVECTOR4& {
        return *reinterpret_cast<const os::d3dx::D3DXVECTOR4*>(reinterpret_cast<const uint8_t*>(coords) + i * coordStride);
    };
    auto result = [&](uint32_t i) { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(out) + i * outStride); };
#if defined(__SSE2__)
    if ((kind == TexelKind::Bgra32 || kind == TexelKind::Bgrx32) && !linear && count <= os::d3dx::kPixelRowLength) {
        // Point samples of 32-bit texels, a pixel's coordinates and channels in one register
        // each: a texel inside the level read directly (the index the truncation of the
        // double products gives), the others as SampleLevel reads them.
        const __m128d size = _mm_set_pd(l.fh, l.fw), zero = _mm_setzero_pd();
        const __m128i zeroBytes = _mm_setzero_si128();
        const __m128 opaque = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
        const __m128 one = _mm_set1_ps(1.0f);
        const bool x8 = kind == TexelKind::Bgrx32;
        const uint8_t* const bits = l.bits;
        const uint64_t pitch = l.pitch;
        const __m128 k255 = _mm_set1_ps(255.0f);
        // The pixels whose texels leave the level, sampled after the loop (which then calls
        // nothing and keeps its values in registers).
        uint8_t far[os::d3dx::kPixelRowLength];
        uint32_t farCount = 0;
        const uint8_t* in = reinterpret_cast<const uint8_t*>(coords);
        uint8_t* to = reinterpret_cast<uint8_t*>(out);
        for (uint32_t i = 0; i < count; ++i, in += coordStride, to += outStride) {
            const __m128d at = _mm_mul_pd(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)))), size);
            const int inside = _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(at, zero), _mm_cmplt_pd(at, size)));
            if (inside != 3) {
                far[farCount++] = (uint8_t)i;
                continue;
            }
            const __m128i index = _mm_cvttpd_epi32(at);
            const uint32_t x = (uint32_t)_mm_cvtsi128_si32(index);
            const uint32_t y = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
            uint32_t word;
            std::memcpy(&word, bits + (uint64_t)y * pitch + (uint64_t)x * 4, 4);
            // Bytes B, G, R, A into lanes R, G, B, A, each b / 255: the float division, which
            // rounds the exact quotient as the table's division does.
            __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)word), zeroBytes), zeroBytes);
            bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2));
            __m128 texel = _mm_div_ps(_mm_cvtepi32_ps(bytes), k255);
            if (x8)
                texel = _mm_or_ps(_mm_andnot_ps(opaque, texel), _mm_and_ps(opaque, one));
            _mm_storeu_ps(reinterpret_cast<float*>(to), texel);
        }
        for (uint32_t k = 0; k < farCount; ++k) {
            const os::d3dx::D3DXVECTOR4& c = coord(far[k]);
            if (x8)
                SampleLevel<TexelKind::Bgrx32>(l, false, c.x, c.y, result(far[k]));
            else
                SampleLevel<TexelKind::Bgra32>(l, false, c.x, c.y, result(far[k]));
        }
        return;
    }
    if ((kind == TexelKind::Bgra32 || kind == TexelKind::Bgrx32) && linear && count <= os::d3dx::kPixelRowLength) {
        // Bilinear samples of 32-bit texels: a pixel whose four texels lie inside the level
        // filtered here as SampleLevel filters it (the weights from the double coordinates,
        // each lerp a + (b - a) t in float, the channels a lane each), the others after the loop.
        const double fw = l.fw, fh = l.fh, lastX = l.fw - 1.0, lastY = l.fh - 1.0;
        const bool x8 = kind == TexelKind::Bgrx32;
        const uint8_t* const bits = l.bits;
        const uint64_t pitch = l.pitch;
        auto texel = [&](const uint8_t* q) { return x8 ? Texel32<TexelKind::Bgrx32>(q) : Texel32<TexelKind::Bgra32>(q); };
        uint8_t far[os::d3dx::kPixelRowLength];
        uint32_t farCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const os::d3dx::D3DXVECTOR4& c = coord(i);
            const double xm = (double)c.x * fw - 0.5, ym = (double)c.y * fh - 0.5;
            if (!(xm >= 0.0 && xm < lastX && ym >= 0.0 && ym < lastY)) {
                far[farCount++] = (uint8_t)i;
                continue;
            }
            const uint32_t ix = (uint32_t)xm, iy = (uint32_t)ym;
            const __m128 wx = _mm_set1_ps((float)(xm - (double)ix)), wy = _mm_set1_ps((float)(ym - (double)iy));
            const uint8_t* p = bits + (uint64_t)iy * pitch + (uint64_t)ix * 4;
            const __m128 t00 = texel(p), t01 = texel(p + 4), t10 = texel(p + pitch), t11 = texel(p + pitch + 4);
            const __m128 top = _mm_add_ps(t00, _mm_mul_ps(_mm_sub_ps(t01, t00), wx));
            const __m128 bottom = _mm_add_ps(t10, _mm_mul_ps(_mm_sub_ps(t11, t10), wx));
            _mm_storeu_ps(result(i), _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), wy)));
        }
        for (uint32_t k = 0; k < farCount; ++k) {
            const os::d3dx::D3DXVECTOR4& c = coord(far[k]);
            if (x8)
                SampleLevel<TexelKind::Bgrx32>(l, true, c.x, c.y, result(far[k]));
            else
                SampleLevel<TexelKind::Bgra32>(l, true, c.x, c.y, result(far[k]));
        }
        return;
    }
#endif
    for (uint32_t i = 0; i < count; ++i) {
        const os::d3dx::D3DXVECTOR4& c = coord(i);
        float* o = result(i);
        switch (kind) {
        case TexelKind::Bgra32: SampleLevel<TexelKind::Bgra32>(l, linear, c.x, c.y, o); break;
        case TexelKind::Bgrx32: SampleLevel<TexelKind::Bgrx32>(l, linear, c.x, c.y, o); break;
        case TexelKind::Colour: SampleLevel<TexelKind::Colour>(l, linear, c.x, c.y, o); break;
        case TexelKind::Bump: SampleLevel<TexelKind::Bump>(l, linear, c.x, c.y, o); break;
        case TexelKind::DxtBlocks: SampleLevel<TexelKind::DxtBlocks>(l, linear, c.x, c.y, o); break;
        case TexelKind::None:
            o[0] = o[1] = o[2] = 0.0f;
            o[3] = 1.0f;
            break;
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
