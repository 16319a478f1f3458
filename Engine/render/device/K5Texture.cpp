/*
 * Creates, loads, converts and captures device textures and keeps the describing fields in step
 * with the image. Most creators follow one path: Clear drops what was held, a new image goes into
 * mpD3DTexture, and RefreshFromD3DTexture reads format, size and level count back from what the
 * device really made. The object owns one reference on its image, and besides it heap blocks and
 * attached maps, all of which Clear gives up. Converting builds the new image completely before
 * the old one goes, so a failed conversion loses nothing.
 */
#include "render/device/K5Texture.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "core/math/CheckedConversion.h"
#include "core/memory/EngineHeap.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5TexturePixels.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

// Asked anew on each call, so a replaced device is picked up.
IDirect3DDevice9* Device() { return RenderSettings::Get().mpDevice; }

bool ValidSides(uint32_t width, uint32_t height)
{
    return width >= 1 && height >= 1 && width <= K5Texture::kMaxCreateSide && height <= K5Texture::kMaxCreateSide;
}

// A colour channel as a byte: trunc(channel * scale) through the checked conversion, low byte kept.
uint8_t ChannelByte(float channel, float scale) { return (uint8_t)(CheckedToInt32(channel * scale) & 0xFF); }

// Copies every level of one texture into another of the same level count.
bool CopyLevels(IDirect3DTexture9* to, IDirect3DTexture9* from, DWORD filter)
{
    // The smaller count guards against a target that was created with fewer levels than the
    // source.
    const DWORD levels = std::min(to->GetLevelCount(), from->GetLevelCount());
    for (DWORD level = 0; level < levels; ++level) {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* source = nullptr;
        // The chain stops at the first failure and leaves the later pointers null, which is why
        // each release below is conditional.
        bool ok = SUCCEEDED(to->GetSurfaceLevel(level, &target)) && SUCCEEDED(from->GetSurfaceLevel(level, &source)) &&
                  SUCCEEDED(D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, source, nullptr, nullptr, filter, 0));
        // GetSurfaceLevel adds a reference to each surface. Both are given back before the result
        // is looked at, so the failing exit leaks none.
        if (target)
            target->Release();
        if (source)
            source->Release();
        if (!ok)
            return false;
    }
    return true;
}

// A new managed texture of the source's size and level count in `format`, holding the source's
// levels copied without filtering; null when any step fails.
IDirect3DTexture9* CopyTexture(IDirect3DTexture9* source, D3DFORMAT format)
{
    D3DSURFACE_DESC desc;
    if (FAILED(source->GetLevelDesc(0, &desc)))
        return nullptr;
    IDirect3DTexture9* copy = nullptr;
    if (FAILED(D3DXCreateTexture(Device(), desc.Width, desc.Height, source->GetLevelCount(), 0, format,
                                 D3DPOOL_MANAGED, &copy)) ||
        !copy)
        return nullptr;
    // A partly filled copy is never handed out; the source is left as it was.
    if (!CopyLevels(copy, source, D3DX_FILTER_NONE)) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

// UNKNOWN stands for no texture as well as for a failed query, so callers can compare or switch on
// the answer without a null check of their own.
D3DFORMAT LevelZeroFormat(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc;
    return texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)) ? desc.Format : D3DFMT_UNKNOWN;
}

} // namespace

// ---- Lifetime ----

K5Texture::K5Texture() = default;

K5Texture::K5Texture(const K5Texture& other)
{
    CopyFields(other);
}

K5Texture& K5Texture::operator=(const K5Texture& other)
{
    // Without this check Clear would wipe the source of the copy. Clear itself is needed because
    // CopyFields sets no pointers and would leave the old resources attached to the new fields.
    if (this != &other) {
        Clear();
        CopyFields(other);
    }
    return *this;
}

K5Texture::~K5Texture() { Clear(); }

// Only owned memory and device objects count; sizes, flags and names do not.
bool K5Texture::HoldsResources() const
{
    return mpD3DTexture || mpTplTextureData || mpTplAlphaData || mpJPEGTextureData || mpNormalMap || mpBumpMap ||
           !mDetailMaps.empty();
}

void K5Texture::CopyFields(const K5Texture& other)
{
    // The pointers would be shared without a reference: two owners would free them twice.
    assert(!other.HoldsResources() && "a texture holding resources is never copied");
    // The fields are listed by hand: a new plain member of the class has to be added here, or
    // copies will keep its default or old value.
    mName = other.mName;
    mImportName = other.mImportName;
    mbHasTextureData = other.mbHasTextureData;
    mbIsMipMapped = other.mbIsMipMapped;
    mbIsWrapU = other.mbIsWrapU;
    mbIsWrapV = other.mbIsWrapV;
    mbIsFiltered = other.mbIsFiltered;
    mbEmbedMipMaps = other.mbEmbedMipMaps;
    mNumMipLevels = other.mNumMipLevels;
    mD3DFormat = other.mD3DFormat;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mWiiForceWidth = other.mWiiForceWidth;
    mWiiForceHeight = other.mWiiForceHeight;
    mbWiiForceUncompressed = other.mbWiiForceUncompressed;
    mType = other.mType;
    mTextureDataFormats = other.mTextureDataFormats;
    mTplTexutreDataSize = other.mTplTexutreDataSize;
    mTplAlphaDataSize = other.mTplAlphaDataSize;
    mJPEGTextureDataSize = other.mJPEGTextureDataSize;
    mAlphaMode = other.mAlphaMode;
    mWiiTextureFormat = other.mWiiTextureFormat;
    mbAlphaHDR = other.mbAlphaHDR;
    mbEncrypted = other.mbEncrypted;
    mDetailMapBrightness = other.mDetailMapBrightness;
    mNormalMapFmt = other.mNormalMapFmt;
    mbLocked = other.mbLocked;
    mFileWidth = other.mFileWidth;
    mFileHeight = other.mFileHeight;
    mGreyMode = other.mGreyMode;
    // Resources are never shared, so that no two records free the same image or block.
}

void K5Texture::FreeBlocks()
{
    EngineHeap::Free(mpTplTextureData);
    EngineHeap::Free(mpTplAlphaData);
    EngineHeap::Free(mpJPEGTextureData);
    // Pointers and sizes are reset together, so that a later call cannot free the same block again
    // and no size outlives its block.
    mpTplTextureData = mpTplAlphaData = mpJPEGTextureData = nullptr;
    mTplTexutreDataSize = mTplAlphaDataSize = mJPEGTextureDataSize = 0;
}

// Resets the image, the data and what describes them. Names, wrapping, filtering and the alpha
// mode are settings and survive, so a creator may call this first without losing them.
void K5Texture::Clear()
{
    _ReleaseD3DTexture();
    FreeBlocks();
    delete mpNormalMap;
    delete mpBumpMap;
    mpNormalMap = mpBumpMap = nullptr;
    mDetailMaps.DeleteAll();
    mbHasTextureData = false;
    mTextureDataFormats = Flags(0);
    mNumMipLevels = 0;
    mD3DFormat = 0;
    mWidth = mHeight = 0;
    mType = eTypeOrdinary;
    mbAlphaHDR = false;
}

void K5Texture::_ReleaseD3DTexture()
{
    // Release returns the references left, so the line appears only when this was the last one;
    // somebody else may still hold the image.
    if (mpD3DTexture && mpD3DTexture->Release() == 0)
        ConsoleOut(kConsoleLevelDetail, "Render") << "K5Texture::_ReleaseD3DTexture" << ": Released \"" << mName
                                                   << "\"\n";
    mpD3DTexture = nullptr;
    mbLocked = 0;
}

// Takes over the caller's reference without adding one.
void K5Texture::ReplaceD3DTexture(IDirect3DTexture9* texture)
{
    // Passing the texture already held must not release it, as the pointer is kept.
    if (mpD3DTexture && mpD3DTexture != texture)
        mpD3DTexture->Release();
    mpD3DTexture = texture;
    mbLocked = 0;
}

// The fields come from the image and not from the request because the library may choose another
// format, such as a 4-byte one for R8G8B8. Without an image only the data flag is cleared; the
// other fields keep their values.
void K5Texture::RefreshFromD3DTexture()
{
    if (!mpD3DTexture) {
        mbHasTextureData = false;
        return;
    }
    mTextureDataFormats.Set(eDataDDS);
    mbHasTextureData = true;
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(mpD3DTexture->GetLevelDesc(0, &desc))) {
        mD3DFormat = (int32_t)desc.Format;
        mWidth = desc.Width;
        mHeight = desc.Height;
    }
    mNumMipLevels = mpD3DTexture->GetLevelCount();
    mbIsMipMapped = mNumMipLevels > 1;
}

void K5Texture::GenerateMipMaps()
{
    if (!mpD3DTexture)
        return;
    // The box filter cannot read slopes: a du/dv chain is derived level by level.
    if (!K5TexturePixels::FilterBumpChain(mpD3DTexture, 0))
        D3DXFilterTexture(mpD3DTexture, nullptr, 0, D3DX_FILTER_BOX);
    // Filtering changes neither size nor format, so only the level fields are brought up to date.
    mNumMipLevels = mpD3DTexture->GetLevelCount();
    mbIsMipMapped = mNumMipLevels > 1;
}

// On failure the answer is null, and the caller's pitch and the lock flag stay untouched. Rows
// must be stepped by the pitch, which can be larger than the width times the texel size.
void* K5Texture::LockRect(int32_t* pitch, uint32_t level)
{
    D3DLOCKED_RECT locked;
    if (!mpD3DTexture || FAILED(mpD3DTexture->LockRect(level, &locked, nullptr, 0)))
        return nullptr;
    mbLocked = 1;
    if (pitch)
        *pitch = locked.Pitch;
    return locked.pBits;
}

void K5Texture::UnlockRect(uint32_t level)
{
    if (mpD3DTexture)
        mpD3DTexture->UnlockRect(level);
    // One flag serves all levels: unlocking any level clears it.
    mbLocked = 0;
}

uint32_t K5Texture::GetLevelCount() const { return mpD3DTexture ? mpD3DTexture->GetLevelCount() : 0; }

// Either output may be null; a missing image or level gives 0 for both sides.
void K5Texture::GetLevelSize(uint32_t level, uint32_t* width, uint32_t* height) const
{
    D3DSURFACE_DESC desc;
    const bool ok = mpD3DTexture && SUCCEEDED(mpD3DTexture->GetLevelDesc(level, &desc));
    if (width)
        *width = ok ? desc.Width : 0;
    if (height)
        *height = ok ? desc.Height : 0;
}

bool K5Texture::IsDXTFormat() const
{
    // Goes by the recorded format field, not by a query of the image.
    switch ((D3DFORMAT)mD3DFormat) {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return true;
    default:
        return false;
    }
}

bool K5Texture::SurfaceSizeDiffers() const { return mWidth != mFileWidth || mHeight != mFileHeight; }

bool K5Texture::SaveToFile(const char* path) const
{
    return mpD3DTexture && path && SUCCEEDED(D3DXSaveTextureToFileA(path, D3DXIFF_DDS, mpD3DTexture, nullptr));
}

// ---- Creation ----

bool K5Texture::Create(uint32_t width, uint32_t height, bool alpha, bool mipMapped)
{
    // Clearing comes before the size check, so a refused size also costs the texture its old
    // image.
    Clear();
    if (!ValidSides(width, height))
        return false;
    IDirect3DTexture9* texture = nullptr;
    // D3DX_DEFAULT asks for the full chain of levels. They are only created here; filling them is
    // up to the caller and GenerateMipMaps.
    if (SUCCEEDED(D3DXCreateTexture(Device(), width, height, mipMapped ? D3DX_DEFAULT : 1, 0,
                                    alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8, D3DPOOL_MANAGED, &texture)))
        mpD3DTexture = texture;
    mType = eTypeOrdinary;
    RefreshFromD3DTexture();
    return HasD3DTexture();
}

bool K5Texture::CreateWithFormat(uint32_t width, uint32_t height, D3DFORMAT format)
{
    Clear();
    IDirect3DDevice9* device = Device();
    if (!ValidSides(width, height) || !device)
        return false;
    IDirect3DTexture9* texture = nullptr;
    // Goes to the device directly, for a single level, rather than through the D3DX helper, which
    // may adjust size and format. A caller that writes texels should still compare mD3DFormat, as
    // CreateDiffuseEnvMap does.
    if (SUCCEEDED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr)))
        mpD3DTexture = texture;
    mType = eTypeOrdinary;
    RefreshFromD3DTexture();
    return HasD3DTexture();
}

bool K5Texture::CreateRenderTarget(uint32_t width, uint32_t height, bool alpha)
{
    Clear();
    IDirect3DDevice9* device = Device();
    if (!ValidSides(width, height) || !device)
        return false;
    IDirect3DTexture9* texture = nullptr;
    // Direct3D 9 allows render targets only in the default pool. Unlike the managed textures made
    // elsewhere here, such an image does not survive a device reset and must be released before
    // it.
    if (SUCCEEDED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET,
                                        alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)))
        mpD3DTexture = texture;
    mType = eTypeRenderTarget;
    RefreshFromD3DTexture();
    return HasD3DTexture();
}

bool K5Texture::CreateBlank(uint32_t width, uint32_t height)
{
    Clear();
    if (!ValidSides(width, height))
        return false;
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTexture(Device(), width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        mpD3DTexture = texture;
    int32_t pitch = 0;
    // LockRect answers null when no image was created, so this test covers that case too.
    if (uint8_t* bits = static_cast<uint8_t*>(LockRect(&pitch, 0))) {
        // Clears whole rows including any padding; all four channels become 0, alpha with them.
        std::memset(bits, 0, (size_t)height * (size_t)pitch);
        UnlockRect(0);
    }
    mType = eTypeBlank;
    RefreshFromD3DTexture();
    return HasD3DTexture();
}

bool K5Texture::CreateSolidColor(const Color& color)
{
    Clear();
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTexture(Device(), 4, 4, 1, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &texture)))
        mpD3DTexture = texture;
    // Read back because the 3-byte format asked for may have been replaced by a 4-byte one, and
    // the texel step below depends on it.
    const D3DFORMAT format = LevelZeroFormat(mpD3DTexture);
    // Scaled by 254, so 1.0 gives 254 and 0.5 gives 127. A channel above 1 wraps instead of
    // saturating: 2.0 gives 508, of which 252 is kept.
    const uint8_t r = ChannelByte(color.r, 254.0f);
    const uint8_t g = ChannelByte(color.g, 254.0f);
    const uint8_t b = ChannelByte(color.b, 254.0f);
    int32_t pitch = 0;
    if (uint8_t* bits = static_cast<uint8_t*>(LockRect(&pitch, 0))) {
        for (int y = 0; y < 4; ++y) {
            uint8_t* row = bits + (size_t)y * pitch;
            for (int x = 0; x < 4; ++x) {
                if (format == D3DFMT_R8G8B8) {
                    // Direct3D names the channels from the highest bits down, so R8G8B8 lies in
                    // memory as blue, green, red.
                    uint8_t* texel = row + x * 3;
                    texel[0] = b, texel[1] = g, texel[2] = r;
                } else if (format == D3DFMT_A8B8G8R8 || format == D3DFMT_X8B8G8R8) {
                    // Here red is in the lowest bits and comes first in memory.
                    uint8_t* texel = row + x * 4;
                    texel[0] = r, texel[1] = g, texel[2] = b;
                } else {
                    // Formats of another texel size are not written: the stand-in only ever
                    // substitutes X8R8G8B8 for the 3-byte format.
                    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8)
                        continue;
                    uint8_t* texel = row + x * 4;
                    texel[0] = b, texel[1] = g, texel[2] = r;
                }
            }
        }
        UnlockRect(0);
    }
    mType = eTypeOrdinary;
    RefreshFromD3DTexture();
    return HasD3DTexture();
}

bool K5Texture::CreateGradient(uint32_t width, uint32_t height, const Color& fromColor, const Color& toColor,
                               uint32_t steps)
{
    // The texture is not cleared first; what it had as image goes in any case.
    _ReleaseD3DTexture();
    // More steps than texels in a row cannot be shown. The old image is already gone, so the
    // refresh clears the data flag before the refusal.
    if (!ValidSides(width, height) || steps < 1 || steps > width) {
        RefreshFromD3DTexture();
        return false;
    }
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTexture(Device(), width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
        mpD3DTexture = texture;
    if (!mpD3DTexture) {
        RefreshFromD3DTexture();
        return false;
    }
    // With one step the increment would divide by zero; it is never applied before the row
    // ends, so it is left at zero.
    const float divisor = steps > 1 ? (float)(steps - 1) : 1.0f;
    const float stepR = steps > 1 ? (toColor.r - fromColor.r) / divisor : 0.0f;
    const float stepG = steps > 1 ? (toColor.g - fromColor.g) / divisor : 0.0f;
    const float stepB = steps > 1 ? (toColor.b - fromColor.b) / divisor : 0.0f;
    // Width of one colour band, rounded up so that there are never more bands than steps. A width
    // of 10 with 4 steps gives 13 / 4 = 3: texels 1 to 3 have the first colour, 4 to 6 and 7 to 9
    // the next two, and texel 10 the last.
    const uint32_t run = (width + steps - 1) / steps;
    int32_t pitch = 0;
    uint8_t* bits = static_cast<uint8_t*>(LockRect(&pitch, 0));
    if (!bits) {
        // A texture whose texels cannot be written is not kept; this exit clears everything, not
        // just the image.
        Clear();
        return false;
    }
    // Every row starts again from the first colour, so all rows are the first one.
    float r = fromColor.r, g = fromColor.g, b = fromColor.b;
    uint8_t* texel = bits;
    for (uint32_t n = 1; n <= width; ++n, texel += 4) {
        // A8R8G8B8 lies in memory as blue, green, red, alpha. The scale is 255 here, so 1.0 gives
        // a full 255, unlike the 254 of CreateSolidColor.
        texel[0] = ChannelByte(b, 255.0f);
        texel[1] = ChannelByte(g, 255.0f);
        texel[2] = ChannelByte(r, 255.0f);
        texel[3] = 0xFF;
        // Counting from 1 puts the change after the last texel of a band.
        if (n % run == 0) {
            r += stepR;
            g += stepG;
            b += stepB;
        }
    }
    // Copies only the texels of the row; the padding up to the pitch is left alone.
    for (uint32_t y = 1; y < height; ++y)
        std::memcpy(bits + (size_t)y * pitch, bits, (size_t)width * 4);
    UnlockRect(0);
    RefreshFromD3DTexture();
    return true;
}

bool K5Texture::CopyFrom(const K5Texture& source, D3DFORMAT format)
{
    // Has to precede Clear, which would destroy the source.
    if (&source == this)
        return HasD3DTexture();
    Clear();
    if (!source.mpD3DTexture)
        return false;
    // UNKNOWN means the source's own format. Only the image is copied: names and settings of the
    // source are not taken over.
    const D3DFORMAT wanted = format != D3DFMT_UNKNOWN ? format : LevelZeroFormat(source.mpD3DTexture);
    mpD3DTexture = CopyTexture(source.mpD3DTexture, wanted);
    // Also needed when the copy failed: it then clears the data flag.
    RefreshFromD3DTexture();
    return HasD3DTexture();
}

bool K5Texture::ConvertFormat(D3DFORMAT format)
{
    if (!mpD3DTexture)
        return false;
    if (LevelZeroFormat(mpD3DTexture) == format)
        return true;
    // The new image is finished before the old one is touched, so on failure the texture stays
    // exactly as it was.
    IDirect3DTexture9* converted = CopyTexture(mpD3DTexture, format);
    if (!converted)
        return false;
    ReplaceD3DTexture(converted);
    RefreshFromD3DTexture();
    return true;
}

bool K5Texture::CompressToDXT()
{
    if (!mpD3DTexture)
        return false;
    D3DFORMAT target = D3DFMT_UNKNOWN;
    // Colour formats without alpha go to DXT1 and those with alpha to DXT5, which stores a
    // separate alpha block.
    switch (LevelZeroFormat(mpD3DTexture)) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8B8G8R8:
        target = D3DFMT_DXT1;
        break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8B8G8R8:
        target = D3DFMT_DXT5;
        break;
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
        // For these one- and two-channel formats the format alone does not decide; the texture's
        // alpha mode does.
        target = GetAlphaMode() != eTxNoAlpha ? D3DFMT_DXT5 : D3DFMT_DXT1;
        break;
    default:
        // Whatever is not listed, such as an image already in a DXT format, is left as it is and
        // counts as success.
        return true;
    }
    // The result is not looked at: if the conversion fails, the uncompressed image stays in use
    // and the answer is still true.
    ConvertFormat(target);
    return HasD3DTexture();
}

bool K5Texture::LoadTexture(const char* fileName, bool mipMapped, bool compress, bool nonPowerOfTwo)
{
    Clear();
    if (!fileName)
        return false;
    // Set after Clear and before any attempt to load, so the name is kept even when loading fails.
    mImportName = fileName;
    if (mImportName.Extension().LowerCaseCopy() == "tif") {
        // TIFF images are not read: the answer stays true, the texture has no image.
        ConsoleOut(kConsoleLevelNotice, "Render") << "TIFF image \"" << fileName << "\" not read\n";
        return true;
    }
    // D3DX_DEFAULT rounds the sides up to a power of two, so a 300-texel side becomes 512; the
    // other constant keeps the picture's own size.
    const UINT side = nonPowerOfTwo ? D3DX_DEFAULT_NONPOW2 : D3DX_DEFAULT;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileExA(Device(), fileName, side, side, mipMapped ? D3DX_DEFAULT : 1, 0,
                                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0,
                                            nullptr, nullptr, &texture)) ||
        !texture) {
        // A picture too large to decode is refused before it is allocated; the line says why.
        const std::string& refusal = D3DXGetLastImageRefusal();
        if (!refusal.empty())
            ConsoleOut(kConsoleLevelNotice, "Render") << "Texture file \"" << fileName << "\": " << refusal << "\n";
        ConsoleOut(kConsoleLevelNotice, "Render") << "Failed to load texture \"" << fileName << "\"\n";
        return false;
    }
    mpD3DTexture = texture;
    if (compress)
        CompressToDXT();
    mType = eTypeOrdinary;
    // CompressToDXT refreshes only when it really converts, so the fields are read here for the
    // remaining cases.
    RefreshFromD3DTexture();
    return true;
}

// Finds the part of the screen to capture: the window's client area when windowed, else the whole
// screen, cropped to 4:3. The outputs are written only when the answer is true.
bool K5Texture::CaptureRectangle(uint32_t screenWidth, uint32_t screenHeight, int32_t* left, int32_t* top,
                                 int32_t* right, int32_t* bottom)
{
    os::WindowRect source{0, 0, (int32_t)screenWidth, (int32_t)screenHeight};
    const RenderSettings& settings = RenderSettings::Get();
    if (settings.mbWindowed && settings.mWindow && os::IsWindow(settings.mWindow)) {
        os::WindowRect client;
        int32_t x = 0, y = 0;
        if (!os::GetClientRect(settings.mWindow, &client) || !os::ClientToScreen(settings.mWindow, &x, &y))
            return false;
        // A client rectangle starts at 0, 0, so its right and bottom are its width and height;
        // adding them to the corner's screen position gives the area in screen coordinates.
        const os::WindowRect window{x, y, x + client.right, y + client.bottom};
        // A window partly off the screen would otherwise read outside the captured surface.
        if (!os::IntersectRect(&source, window, source))
            return false;
    }
    const int32_t w = source.right - source.left;
    const int32_t h = source.bottom - source.top;
    if (w <= 0 || h <= 0)
        return false;
    // Cropped to 4:3 about the centre.
    const int64_t f = 3 * (int64_t)w - 4 * (int64_t)h;
    // Too wide by w - 4h/3, which is f / 3, so each side loses f / 6. At 1920 x 1080, f is 5760 -
    // 4320 = 1440; 240 go on each side and 1440 x 1080 remains.
    if (f > 0) {
        source.left += (int32_t)(f / 6);
        source.right -= (int32_t)(f / 6);
    } else if (f < 0) {
        // Too high by h - 3w/4, which is -f / 4, half of it at each end. At 1280 x 1024, f is
        // -256, so 32 rows go at top and bottom and 1280 x 960 remains.
        const int32_t d = (int32_t)((-f / 4) / 2);
        source.top += d;
        source.bottom -= d;
    }
    if (source.right <= source.left || source.bottom <= source.top)
        return false;
    *left = source.left, *top = source.top, *right = source.right, *bottom = source.bottom;
    return true;
}

bool K5Texture::CaptureScreen()
{
    IDirect3DDevice9* device = Device();
    D3DDISPLAYMODE mode;
    // Until the capture has succeeded the old image is kept, and the answer tells only whether
    // there is an image, so true does not prove a new one.
    if (!device || FAILED(device->GetDisplayMode(0, &mode)) || !ValidSides(mode.Width, mode.Height))
        return HasD3DTexture();
    IDirect3DSurface9* screen = nullptr;
    // GetFrontBufferData wants exactly this: a system-memory A8R8G8B8 surface of the display
    // mode's size.
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &screen, nullptr)) ||
        !screen)
        return HasD3DTexture();
    RECT rect;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // The order matters: CreateWithFormat clears the texture, so it comes last, when the screen
    // contents and the rectangle are already known to be good.
    if (SUCCEEDED(device->GetFrontBufferData(0, screen)) &&
        CaptureRectangle(mode.Width, mode.Height, &left, &top, &right, &bottom) &&
        CreateWithFormat(kCaptureSize, kCaptureSize, D3DFMT_X8R8G8B8)) {
        rect.left = left, rect.top = top, rect.right = right, rect.bottom = bottom;
        IDirect3DSurface9* target = nullptr;
        if (SUCCEEDED(mpD3DTexture->GetSurfaceLevel(0, &target))) {
            // The 4:3 cut is scaled into a square image, so the stored picture is squeezed in
            // width and has to be drawn at 4:3 to look right.
            D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, screen, nullptr, &rect, D3DX_FILTER_LINEAR, 0);
            target->Release();
        }
        RefreshFromD3DTexture();
        // The image has no alpha channel, so this makes it DXT1.
        CompressToDXT();
    }
    // Reached whether or not the capture worked, so the screen surface is released in both cases.
    screen->Release();
    return HasD3DTexture();
}
