/*
 * Creates, locks and swaps the Direct3D textures behind a K5Texture, and computes the lower levels
 * of bump textures by hand. A new image starts in MakeManagedTexture, is filled through a
 * RawLevelLock or a surface copy, and reaches the texture through ReplaceImage. Locks on the old
 * image must have ended by then, because ReplaceImage drops the texture's reference to it.
 * FilterBumpChain walks down the levels, decoding texels to signed integers with ReadBump and
 * packing the results with WriteBump.
 */
#include "render/device/K5TexturePixels.h"

#include <algorithm>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXTexture.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;

namespace K5TexturePixels {

IDirect3DDevice9* Device() { return RenderSettings::Get().mpDevice; }

IDirect3DTexture9* MakeManagedTexture(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format)
{
    IDirect3DTexture9* texture = nullptr;
    // The managed pool keeps a system-memory copy, so levels can be locked and the texture
    // survives a device reset.
    if (FAILED(os::d3dx::D3DXCreateTexture(Device(), width, height, levels, 0, format, D3DPOOL_MANAGED, &texture)))
        return nullptr;
    return texture;
}

D3DFORMAT LevelFormat(IDirect3DTexture9* texture, uint32_t level)
{
    D3DSURFACE_DESC desc;
    // Null is accepted, so the result of a failed creation can be passed straight in.
    if (!texture || level >= texture->GetLevelCount() || FAILED(texture->GetLevelDesc(level, &desc)))
        return D3DFMT_UNKNOWN;
    return desc.Format;
}

bool ConvertTo(K5Texture& texture, D3DFORMAT format)
{
    return texture.ConvertFormat(format) && LevelFormat(texture.mpD3DTexture, 0) == format;
}

void ReplaceImage(K5Texture& texture, IDirect3DTexture9* image, bool filterChain)
{
    if (texture.mpD3DTexture)
        texture.mpD3DTexture->Release();
    texture.mpD3DTexture = image;
    // The lock mark belonged to the old image; the new one must arrive unlocked.
    texture.mbLocked = 0;
    texture.RefreshFromD3DTexture();
    if (image && filterChain && texture.mbIsMipMapped)
        texture.GenerateMipMaps();
}

namespace {

// One du/dv texel in the units of its format's fields: signed slopes, unsigned luminance.
struct BumpTexel {
    int du = 0, dv = 0, lum = 0;
};

// Moves the field's top bit to bit 31, then shifts back arithmetically so the sign fills the upper
// bits: 0x1F in 5 bits gives -1, 0x0F gives 15. The width must be 1 to 32.
int SignExtend(uint32_t value, int bits) { return (int)(value << (32 - bits)) >> (32 - bits); }

// L6V5U5 is a little-endian word with du in the low five bits, dv in the next five and luminance
// in the top six: 0xFC1F reads as du -1, dv 0, luminance 63. In V8U8 a third byte would belong to
// the next texel, so luminance stays 0.
BumpTexel ReadBump(D3DFORMAT format, const uint8_t* p)
{
    BumpTexel t;
    if (format == D3DFMT_L6V5U5) {
        const uint32_t word = (uint32_t)p[0] | ((uint32_t)p[1] << 8);
        t.du = SignExtend(word & 0x1F, 5);
        t.dv = SignExtend((word >> 5) & 0x1F, 5);
        t.lum = (int)(word >> 10);
    } else {
        t.du = (int8_t)p[0];
        t.dv = (int8_t)p[1];
        t.lum = format == D3DFMT_X8L8V8U8 ? p[2] : 0;
    }
    return t;
}

void WriteBump(D3DFORMAT format, uint8_t* p, const BumpTexel& t)
{
    if (format == D3DFMT_L6V5U5) {
        // Clamping must come before masking: an unclamped 16 would keep its bits and read back as
        // -16.
        const uint32_t word = ((uint32_t)std::clamp(t.du, -16, 15) & 0x1F) |
                              (((uint32_t)std::clamp(t.dv, -16, 15) & 0x1F) << 5) |
                              ((uint32_t)std::clamp(t.lum, 0, 63) << 10);
        p[0] = (uint8_t)word;
        p[1] = (uint8_t)(word >> 8);
        return;
    }
    p[0] = (uint8_t)std::clamp(t.du, -128, 127);
    p[1] = (uint8_t)std::clamp(t.dv, -128, 127);
    if (format == D3DFMT_X8L8V8U8) {
        p[2] = (uint8_t)std::clamp(t.lum, 0, 255);
        p[3] = 0;
    }
}

// The fine indices a coarse index covers along one axis: 2i and 2i + 1 while inside.
uint32_t Covered(uint32_t coarse, uint32_t fineCount, uint32_t* first)
{
    *first = std::min(2 * coarse, fineCount - 1);
    // With 5 fine texels, coarse 0 covers 0 and 1, coarse 1 covers 2 and 3, and the odd last one
    // is left out. A side of one texel gives a count of 1.
    return 2 * coarse + 1 < fineCount ? 2 : 1;
}

// Index i + offset wrapped into 0..count-1.
uint32_t Wrap(int64_t i, uint32_t count) { return (uint32_t)(((i % count) + count) % count); }

} // namespace

bool FilterBumpChain(IDirect3DTexture9* texture, uint32_t from)
{
    const D3DFORMAT format = LevelFormat(texture, 0);
    const uint32_t bytes = format == D3DFMT_X8L8V8U8 ? 4 : 2;
    if (format != D3DFMT_V8U8 && format != D3DFMT_L6V5U5 && format != D3DFMT_X8L8V8U8)
        return false;
    for (uint32_t level = from + 1; level < texture->GetLevelCount(); ++level) {
        RawLevelLock fine(texture, level - 1);
        RawLevelLock coarse(texture, level);
        // A failed lock stops the work but still answers true, because the answer is about the
        // format; the remaining levels keep their bytes.
        if (!fine.Bits() || !coarse.Bits())
            return true;
        const uint32_t fw = fine.Width(), fh = fine.Height();
        auto at = [&](uint32_t x, uint32_t y) {
            return ReadBump(format, fine.Bits() + (size_t)y * fine.Pitch() + (size_t)x * bytes);
        };
        for (uint32_t y = 0; y < coarse.Height(); ++y)
            for (uint32_t x = 0; x < coarse.Width(); ++x) {
                uint32_t x0 = 0, y0 = 0;
                const uint32_t nx = Covered(x, fw, &x0), ny = Covered(y, fh, &y0);
                BumpTexel out;
                int lum = 0;
                for (uint32_t j = 0; j < ny; ++j)
                    for (uint32_t i = 0; i < nx; ++i)
                        lum += at(x0 + i, y0 + j).lum;
                // Adding half the count rounds to nearest: 10, 10, 11, 11 sum to 42, and (42 + 2)
                // / 4 is 11.
                out.lum = (lum + (int)(nx * ny) / 2) / (int)(nx * ny);
                // A level one texel across has the same neighbour on both sides: no slope.
                if (coarse.Width() > 1) {
                    // A uniform fine slope of 3 over four columns and two rows sums to 24, and 24
                    // / 4 gives 6: a coarse step spans twice the distance, so the slope doubles.
                    // Steep slopes can leave the field's range here, which WriteBump clamps.
                    // Columns wrap at the edges, treating the image as tiling.
                    int sum = 0;
                    for (uint32_t j = 0; j < ny; ++j)
                        for (int64_t i = -1; i <= 2; ++i)
                            sum += at(Wrap((int64_t)x0 + i, fw), y0 + j).du;
                    out.du = sum / (int)(2 * ny);
                }
                if (coarse.Height() > 1) {
                    int sum = 0;
                    for (int64_t j = -1; j <= 2; ++j)
                        for (uint32_t i = 0; i < nx; ++i)
                            sum += at(x0 + i, Wrap((int64_t)y0 + j, fh)).dv;
                    out.dv = sum / (int)(2 * nx);
                }
                WriteBump(format, coarse.Bits() + (size_t)y * coarse.Pitch() + (size_t)x * bytes, out);
            }
    }
    return true;
}

RawLevelLock::RawLevelLock(IDirect3DTexture9* texture, uint32_t level) : mpTexture(texture), mLevel(level)
{
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    // The size is fetched before locking, so a failure at either step leaves no lock to undo and
    // the members at their null and zero defaults.
    if (!texture || level >= texture->GetLevelCount() || FAILED(texture->GetLevelDesc(level, &desc)) ||
        FAILED(texture->LockRect(level, &locked, nullptr, 0)))
        return;
    mpBits = static_cast<uint8_t*>(locked.pBits);
    mPitch = locked.Pitch;
    mWidth = desc.Width;
    mHeight = desc.Height;
}

RawLevelLock::~RawLevelLock()
{
    // No reference is held on the texture, so the owner must end this lock before releasing it.
    if (mpBits)
        mpTexture->UnlockRect(mLevel);
}

LevelLock::LevelLock(K5Texture& texture, uint32_t level) : mTexture(texture), mLevel(level)
{
    if (!texture.mpD3DTexture || level >= texture.GetLevelCount())
        return;
    int32_t pitch = 0;
    mpBits = static_cast<uint8_t*>(texture.LockRect(&pitch, level));
    if (!mpBits)
        return;
    mPitch = pitch;
    texture.GetLevelSize(level, &mWidth, &mHeight);
}

LevelLock::~LevelLock()
{
    if (mpBits)
        mTexture.UnlockRect(mLevel);
}

} // namespace K5TexturePixels
