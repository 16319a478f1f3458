#include "render/device/K5TexturePixels.h"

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
    if (FAILED(os::d3dx::D3DXCreateTexture(Device(), width, height, levels, 0, format, D3DPOOL_MANAGED, &texture)))
        return nullptr;
    return texture;
}

D3DFORMAT LevelFormat(IDirect3DTexture9* texture, uint32_t level)
{
    D3DSURFACE_DESC desc;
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
    texture.mbLocked = 0;
    texture.RefreshFromD3DTexture();
    if (image && filterChain && texture.mbIsMipMapped)
        texture.GenerateMipMaps();
}

RawLevelLock::RawLevelLock(IDirect3DTexture9* texture, uint32_t level) : mpTexture(texture), mLevel(level)
{
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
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
