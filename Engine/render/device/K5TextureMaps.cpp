// The derived textures of a K5Texture (du/dv bump map, normal map, detail maps), the bump-map
// lookup texture, and the halving of alpha for the glow pass. Each works on level 0 of the
// texture's image; a texture without an image is left alone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/math/CheckedConversion.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXTexture.h"
#include "render/device/K5Texture.h"
#include "render/device/K5TexturePixels.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;
using namespace K5TexturePixels;

namespace {

void LogSetup(const char* label, const String& name)
{
    ConsoleOut(kConsoleLevelDetail, "Render") << label << name << "\"\n";
}

// Neighbours with wrap-around: left of column 0 is the last column, below the last row is row 0.
uint32_t Before(uint32_t i, uint32_t count) { return i == 0 ? count - 1 : i - 1; }
uint32_t After(uint32_t i, uint32_t count) { return i + 1 == count ? 0 : i + 1; }

// A float colour step to a byte: truncation, low 8 bits kept.
uint8_t ByteOf(float value) { return (uint8_t)CheckedToInt32(value); }

// An A8L8 image, read in place: luminance is the low byte of each 16-bit texel, alpha the high.
struct HeightMap {
    const uint8_t* bits;
    int32_t pitch;
    uint32_t width;
    uint32_t height;
    int L(uint32_t x, uint32_t y) const { return bits[(size_t)y * pitch + (size_t)x * 2]; }
    int A(uint32_t x, uint32_t y) const { return bits[(size_t)y * pitch + (size_t)x * 2 + 1]; }
};

// One du/dv texel in the bump-map format; formats without a layout here get nothing.
void WriteBumpTexel(D3DFORMAT format, uint8_t* texel, int du, int dv, int lum)
{
    switch (format) {
    case D3DFMT_X8L8V8U8:
        texel[0] = (uint8_t)du;
        texel[1] = (uint8_t)dv;
        texel[2] = (uint8_t)lum;
        texel[3] = 0;
        break;
    case D3DFMT_L6V5U5: {
        // Arithmetic shifts: a negative slope keeps its sign bits in the 5-bit field.
        const uint16_t word =
            (uint16_t)(((du >> 3) & 0x1F) | (((dv >> 3) & 0x1F) << 5) | ((lum >> 2) << 10));
        std::memcpy(texel, &word, 2);
        break;
    }
    case D3DFMT_V8U8:
        texel[0] = (uint8_t)du;
        texel[1] = (uint8_t)dv;
        break;
    case D3DFMT_X8R8G8B8:
        std::memset(texel, 0, 4);
        break;
    default:
        break;
    }
}

// A normal's component (-1 to 1) as a byte: (n + 1) * 127 lies in 0..254, where truncation to
// an int is exact; written without a branch so that rows of texels run side by side.
inline uint8_t NormalByte(float n) { return (uint8_t)(int32_t)((n + 1.0f) * 127.0f); }

// The texel of a height l with the height r to its right and b below it, and alpha a: blue,
// green, red and alpha bytes from the lowest.
inline uint32_t NormalTexel(int32_t l, int32_t r, int32_t b, uint32_t a)
{
    const float dx = (float)(r - l) / 127.0f;
    const float dy = (float)(b - l) / 127.0f;
    // The cross product of the two slopes, (-dx, dy, 1), written out as it is formed.
    float nx = dx * -1.0f - dy * 0.0f;
    float ny = dy - dx * 0.0f;
    float nz = 0.0f * 0.0f - (-1.0f);
    const float length = sqrtf(nx * nx + ny * ny + nz * nz);
    const bool scale = length >= 1e-20f;
    nx = scale ? nx / length : nx;
    ny = scale ? ny / length : ny;
    nz = scale ? nz / length : nz;
    return (uint32_t)NormalByte(nz) | ((uint32_t)NormalByte(ny) << 8) | (a << 16) | ((uint32_t)NormalByte(nx) << 24);
}

// A managed A8R8G8B8 texture with a full chain whose level 0 holds the normals of the height
// map, or null. For every texel, with wrap-around to column 0 after the last column and to row
// 0 after the last row: the slopes to the right and down, the normal (-dx, dy, 1) normalised,
// written as blue, green, the height map's alpha, red.
IDirect3DTexture9* MakeNormalTexture(const HeightMap& h)
{
    IDirect3DTexture9* normal = MakeManagedTexture(h.width, h.height, 0, D3DFMT_A8R8G8B8);
    bool ok = false;
    {
        RawLevelLock dest(normal, 0);
        ok = dest.Bits() && LevelFormat(normal, 0) == D3DFMT_A8R8G8B8;
        // A row's heights, with column 0 again after the last (the wrap-around), the heights
        // below them and the alphas, as ints: the loop over them runs on several texels at once.
        std::vector<int32_t> heights(ok ? (size_t)h.width + 1 : 0), lower(heights.size()), alphas(heights.size());
        for (uint32_t y = 0; ok && y < h.height; ++y) {
            const uint8_t* here = h.bits + (size_t)y * h.pitch;
            const uint8_t* below = h.bits + (size_t)After(y, h.height) * h.pitch;
            for (uint32_t x = 0; x < h.width; ++x) {
                heights[x] = here[(size_t)x * 2];
                alphas[x] = here[(size_t)x * 2 + 1];
                lower[x] = below[(size_t)x * 2];
            }
            heights[h.width] = heights[0];
            uint8_t* row = dest.Bits() + (size_t)y * dest.Pitch();
            const int32_t* l = heights.data();
            const int32_t* b = lower.data();
            const int32_t* a = alphas.data();
            for (uint32_t x = 0; x < h.width; ++x) {
                const uint32_t texel = NormalTexel(l[x], l[x + 1], b[x], (uint32_t)a[x]);
                std::memcpy(row + (size_t)x * 4, &texel, 4);
            }
        }
    }
    if (!ok && normal) {
        normal->Release();
        normal = nullptr;
    }
    return normal;
}

uint32_t TexelBytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
        return 2;
    case D3DFMT_X8L8V8U8:
    case D3DFMT_X8R8G8B8:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// ---- Derived-texture getters ----

K5Texture* K5Texture::GetBumpMap(float scale)
{
    // A stored bump map without image bits is rebuilt.
    if (mpBumpMap && !mpBumpMap->mTextureDataFormats.IsSet(eDataDDS | eDataBumpUsable)) {
        delete mpBumpMap;
        mpBumpMap = nullptr;
    }
    if (mpBumpMap)
        return mpBumpMap;
    auto* bump = new K5Texture();
    bump->CopyFrom(*this, D3DFMT_UNKNOWN);
    bump->SetupBumpmap(scale);
    mpBumpMap = bump;
    mTextureDataFormats.Set(eDataBumpMap);
    return bump;
}

namespace {
// A normal map made straight from the parent's level 0 when its texels are read as heights in
// place (A8L8) or turned into them here (A8R8G8B8, X8R8G8B8, by the A8L8 conversion's
// luminance), and every format on the way is the machine's own: the same bytes as a copy of the
// parent converted to A8L8 give, without copying and converting the parent's whole chain. False,
// with nothing done, for any other texture.
bool MakeNormalMapFromLevelZero(K5Texture& normal, K5Texture& parent)
{
    using os::d3dx::ChooseTextureFormat;
    IDirect3DTexture9* image = parent.GetD3DTexture();
    const D3DFORMAT format = LevelFormat(image, 0);
    if ((format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8L8) ||
        ChooseTextureFormat(format) != format || ChooseTextureFormat(D3DFMT_A8L8) != D3DFMT_A8L8 ||
        ChooseTextureFormat(D3DFMT_A8R8G8B8) != D3DFMT_A8R8G8B8)
        return false;
    IDirect3DTexture9* made = nullptr;
    {
        RawLevelLock source(image, 0);
        if (!source.Bits())
            return false;
        const uint32_t width = source.Width(), height = source.Height();
        std::vector<uint8_t> heights;
        HeightMap h{source.Bits(), source.Pitch(), width, height};
        if (format != D3DFMT_A8L8) {
            heights.resize((size_t)width * height * 2);
            const bool alpha = format == D3DFMT_A8R8G8B8;
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* in = source.Bits() + (size_t)y * source.Pitch();
                uint8_t* out = heights.data() + (size_t)y * width * 2;
                for (uint32_t x = 0; x < width; ++x, in += 4, out += 2) {
                    out[0] = (uint8_t)((54 * in[2] + 183 * in[1] + 19 * in[0] + 128) >> 8);
                    out[1] = alpha ? in[3] : 255;
                }
            }
            h = HeightMap{heights.data(), (int32_t)(width * 2), width, height};
        }
        made = MakeNormalTexture(h);
        if (!made)
            return false;
    }
    normal.Clear();
    normal.mType = K5Texture::eTypeNormalMap;
    ReplaceImage(normal, made);
    LogSetup("Setup Bumpmap: \"", normal.mName);
    return true;
}

// Both normal-map getters: bit 0 of mNormalMapFmt asks for the map to be derived anew.
K5Texture* GetOrMakeNormalMap(K5Texture& parent, float scale, void (K5Texture::*convert)(float))
{
    if (parent.mNormalMapFmt & 1) {
        parent.mNormalMapFmt = 2;
        delete parent.mpNormalMap;
        parent.mpNormalMap = nullptr;
    } else if (parent.mpNormalMap) {
        return parent.mpNormalMap;
    }
    auto* normal = new K5Texture();
    if (convert != &K5Texture::SetupNormalMap || !MakeNormalMapFromLevelZero(*normal, parent)) {
        normal->CopyFrom(parent, D3DFMT_UNKNOWN);
        (normal->*convert)(scale);
    }
    parent.mpNormalMap = normal;
    parent.mTextureDataFormats.Set(K5Texture::eDataNormalMap);
    return normal;
}
} // namespace

K5Texture* K5Texture::GetNormalMap(float scale) { return GetOrMakeNormalMap(*this, scale, &K5Texture::SwizzleNormalMap); }

K5Texture* K5Texture::GetNormalMapFromHeight(float scale)
{
    return GetOrMakeNormalMap(*this, scale, &K5Texture::SetupNormalMap);
}

K5Texture* K5Texture::GetDetailMap(float brightness)
{
    // A NaN key cannot be ordered in the table.
    if (std::isnan(brightness))
        return nullptr;
    if (K5Texture** found = mDetailMaps.Find(brightness))
        return *found;
    mDetailMapBrightness = brightness;
    auto* detail = new K5Texture();
    detail->CopyFrom(*this, D3DFMT_UNKNOWN);
    detail->SetupDetailmap(brightness);
    mDetailMaps[brightness] = detail;
    mTextureDataFormats.Set(eDataDetailMap);
    return detail;
}

// ---- In-place conversions ----

void K5Texture::SetupBumpmap(float /*scale*/)
{
    if (mType == eTypeBumpMap || !mpD3DTexture)
        return;
    mType = eTypeBumpMap;
    if (!ConvertTo(*this, D3DFMT_A8L8))
        return;
    uint32_t width = 0, height = 0;
    GetLevelSize(0, &width, &height);
    // Heights for every level of the bump map's full chain: the texture's own levels, and box
    // means of its last one below them. The filter cannot average slopes (bump formats are only
    // copied), so each level's slopes come from that level's heights.
    IDirect3DTexture9* heights = MakeManagedTexture(width, height, 0, D3DFMT_A8L8);
    IDirect3DTexture9* bump = MakeManagedTexture(width, height, 0, RenderSettings::Get().mBumpFormat);
    bool ok = heights && bump && LevelFormat(heights, 0) == D3DFMT_A8L8 && GetLevelCount() > 0;
    const uint32_t own = std::min(GetLevelCount(), ok ? heights->GetLevelCount() : 0u);
    for (uint32_t level = 0; ok && level < own; ++level) {
        LevelLock source(*this, level);
        RawLevelLock dest(heights, level);
        ok = source.Bits() && dest.Bits() && source.Width() == dest.Width() && source.Height() == dest.Height();
        for (uint32_t y = 0; ok && y < dest.Height(); ++y)
            std::memcpy(dest.Bits() + (size_t)y * dest.Pitch(), source.Bits() + (size_t)y * source.Pitch(),
                        (size_t)dest.Width() * 2);
    }
    if (ok && own < heights->GetLevelCount())
        ok = SUCCEEDED(os::d3dx::D3DXFilterTexture(heights, nullptr, own - 1, os::d3dx::D3DX_FILTER_BOX));
    const D3DFORMAT format = LevelFormat(bump, 0);
    const uint32_t bytes = TexelBytes(format);
    for (uint32_t level = 0; ok && level < bump->GetLevelCount(); ++level) {
        RawLevelLock source(heights, level);
        RawLevelLock dest(bump, level);
        ok = source.Bits() && dest.Bits();
        if (!ok)
            break;
        const HeightMap h{source.Bits(), source.Pitch(), source.Width(), source.Height()};
        for (uint32_t y = 0; y < h.height; ++y) {
            uint8_t* row = dest.Bits() + (size_t)y * dest.Pitch();
            for (uint32_t x = 0; x < h.width; ++x) {
                const int du = (h.L(Before(x, h.width), y) - h.L(After(x, h.width), y)) / 2;
                const int dv = -((h.L(x, Before(y, h.height)) - h.L(x, After(y, h.height))) / 2);
                WriteBumpTexel(format, row + (size_t)x * bytes, du, dv, h.A(x, y));
            }
        }
    }
    if (heights)
        heights->Release();
    if (!ok) {
        if (bump)
            bump->Release();
        return;
    }
    // Every level is written: box-filtering the chain would replace them.
    ReplaceImage(*this, bump, false);
    LogSetup("Setup Bumpmap: \"", mName);
}

void K5Texture::SetupNormalMap(float /*scale*/)
{
    if (mType == eTypeNormalMap || !mpD3DTexture)
        return;
    mType = eTypeNormalMap;
    if (!ConvertTo(*this, D3DFMT_A8L8))
        return;
    IDirect3DTexture9* normal = nullptr;
    {
        LevelLock source(*this, 0);
        if (!source.Bits())
            return;
        normal = MakeNormalTexture({source.Bits(), source.Pitch(), source.Width(), source.Height()});
        if (!normal)
            return;
    }
    ReplaceImage(*this, normal);
    LogSetup("Setup Bumpmap: \"", mName);
}

void K5Texture::SwizzleNormalMap(float /*scale*/)
{
    if (mType == eTypeNormalMap || !mpD3DTexture)
        return;
    mType = eTypeNormalMap;
    if (!ConvertTo(*this, D3DFMT_A8R8G8B8))
        return;
    IDirect3DTexture9* normal = nullptr;
    {
        LevelLock source(*this, 0);
        if (!source.Bits())
            return;
        normal = MakeManagedTexture(source.Width(), source.Height(), 0, D3DFMT_A8R8G8B8);
        RawLevelLock dest(normal, 0);
        if (!dest.Bits() || LevelFormat(normal, 0) != D3DFMT_A8R8G8B8) {
            if (normal)
                normal->Release();
            return;
        }
        // Red and alpha exchange places.
        for (uint32_t y = 0; y < source.Height(); ++y) {
            const uint8_t* in = source.Bits() + (size_t)y * source.Pitch();
            uint8_t* out = dest.Bits() + (size_t)y * dest.Pitch();
            for (uint32_t x = 0; x < source.Width(); ++x, in += 4, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[3];
                out[3] = in[2];
            }
        }
    }
    ReplaceImage(*this, normal);
}

void K5Texture::SetupBumpmapLookup(uint32_t width, uint32_t height)
{
    if (mType == eTypeNormalMap)
        return;
    _ReleaseD3DTexture();
    mType = eTypeNormalMap;
    mWidth = width;
    mHeight = height;
    mpD3DTexture = MakeManagedTexture(width, height, 1, D3DFMT_A8R8G8B8);
    if (LevelFormat(mpD3DTexture, 0) == D3DFMT_A8R8G8B8) {
        RawLevelLock level(mpD3DTexture, 0);
        if (level.Bits()) {
            // The angle advances in single precision, texel by texel, the same along every row:
            // the first row is computed and the others copy it.
            const float step = 1.5707964f / ((float)width * 1.15f);
            uint8_t* first = level.Bits();
            float angle = 0.0f;
            for (uint32_t x = 0; x < level.Width(); ++x) {
                uint8_t* texel = first + (size_t)x * 4;
                texel[0] = ByteOf((sinf(angle) + 1.0f) * 127.0f);
                texel[1] = ByteOf((cosf(angle) + 1.0f) * 127.0f);
                texel[2] = 127;
                texel[3] = 255;
                angle += step;
            }
            for (uint32_t y = 1; y < level.Height(); ++y)
                std::memcpy(level.Bits() + (size_t)y * level.Pitch(), first, (size_t)level.Width() * 4);
        }
    }
    RefreshFromD3DTexture();
    LogSetup("Setup Bumpmap Lookup: \"", mName);
}

void K5Texture::SetupDetailmap(float brightness)
{
    if (!mpD3DTexture || !ConvertTo(*this, D3DFMT_A8R8G8B8))
        return;
    {
        LevelLock level(*this, 0);
        if (!level.Bits())
            return;
        // m: the darkest doubled colour byte, which the stretch maps to lo.
        int m = 512;
        for (uint32_t y = 0; y < level.Height(); ++y) {
            const uint8_t* texel = level.Bits() + (size_t)y * level.Pitch();
            for (uint32_t x = 0; x < level.Width(); ++x, texel += 4)
                for (int c = 0; c < 3; ++c)
                    m = std::min(m, 2 * texel[c]);
        }
        const float lo = (1.0f - brightness) * 255.0f;
        const float span = 255.0f - lo;
        for (uint32_t y = 0; y < level.Height(); ++y) {
            uint8_t* texel = level.Bits() + (size_t)y * level.Pitch();
            for (uint32_t x = 0; x < level.Width(); ++x, texel += 4) {
                for (int c = 0; c < 3; ++c) {
                    // Every doubled byte at 255 or more: nothing to stretch, the image is white.
                    if (m >= 255) {
                        texel[c] = 255;
                        continue;
                    }
                    const float t = (float)(std::min(2 * texel[c], 255) - m) / (float)(255 - m);
                    texel[c] = ByteOf(t * span + lo);
                }
            }
        }
    }
    mDetailMapBrightness = brightness;
    LogSetup("Setup Detailmap: \"", mName);
}

void K5Texture::ForceHalfAlphaOnce()
{
    if (mbAlphaHDR)
        return;
    mbAlphaHDR = true;
    if (!mpD3DTexture || !ConvertTo(*this, D3DFMT_A8R8G8B8))
        return;
    LevelLock level(*this, 0);
    if (!level.Bits())
        return;
    for (uint32_t y = 0; y < level.Height(); ++y) {
        uint8_t* texel = level.Bits() + (size_t)y * level.Pitch();
        for (uint32_t x = 0; x < level.Width(); ++x, texel += 4)
            if (texel[3] > 7)
                texel[3] = 127;
    }
}
