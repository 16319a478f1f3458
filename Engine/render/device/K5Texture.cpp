#include "render/device/K5Texture.h"

#include <cstddef>
#include <cstring>

#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "platform/d3d/D3DDevice.h"
#include "render/device/RenderSettings.h"
#include "script/ScriptTypeRegistration.h"

namespace {

MetaMemberDescription sMembers[3];
MetaOperationDescription sOps[1];

bool ValidSides(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= K5Texture::kMaxSide && height <= K5Texture::kMaxSide;
}

} // namespace

bool K5Texture::SetImage(int32_t width, int32_t height, std::vector<uint8_t> pixels)
{
    if (!ValidSides(width, height) || pixels.size() != (size_t)width * (size_t)height * 4)
        return false;
    mWidth = width;
    mHeight = height;
    mPixels = std::move(pixels);
    return true;
}

void K5Texture::Release()
{
    mWidth = 0;
    mHeight = 0;
    std::vector<uint8_t>().swap(mPixels);
}

namespace {

// The desktop as the device's front buffer shows it: 8-bit B, G, R, A, rows from the top.
struct Screen {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

bool ReadFrontBuffer(Screen* screen)
{
    using namespace os::d3d;
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    D3DDISPLAYMODE mode;
    if (!device || FAILED(device->GetDisplayMode(0, &mode)) || mode.Width == 0 || mode.Height == 0)
        return false;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &surface, nullptr)))
        return false;
    D3DLOCKED_RECT locked;
    bool ok = SUCCEEDED(device->GetFrontBufferData(0, surface)) && SUCCEEDED(surface->LockRect(&locked, nullptr, 0));
    if (ok) {
        screen->width = mode.Width;
        screen->height = mode.Height;
        screen->pixels.resize((size_t)mode.Width * mode.Height * 4);
        for (uint32_t y = 0; y < mode.Height; ++y)
            std::memcpy(&screen->pixels[(size_t)y * mode.Width * 4], (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch,
                        (size_t)mode.Width * 4);
        surface->UnlockRect();
    }
    surface->Release();
    return ok;
}

} // namespace

bool K5Texture::CaptureFrontBuffer()
{
    Screen screen;
    if (!ReadFrontBuffer(&screen))
        return false;
    // The widest 4:3 rectangle around the centre.
    uint64_t cutWidth = screen.width;
    uint64_t cutHeight = screen.height;
    if (cutWidth * 3 > cutHeight * 4)
        cutWidth = cutHeight * 4 / 3;
    else
        cutHeight = cutWidth * 3 / 4;
    if (cutWidth == 0 || cutHeight == 0)
        return false;
    const uint64_t left = (screen.width - cutWidth) / 2;
    const uint64_t top = (screen.height - cutHeight) / 2;

    const int32_t size = kSnapshotSize;
    std::vector<uint8_t> pixels((size_t)size * size * 4);
    for (int32_t y = 0; y < size; ++y) {
        const uint64_t sourceY = top + (uint64_t)y * cutHeight / size;
        for (int32_t x = 0; x < size; ++x) {
            const uint64_t sourceX = left + (uint64_t)x * cutWidth / size;
            const uint8_t* from = &screen.pixels[(size_t)((sourceY * screen.width + sourceX) * 4)];
            uint8_t* to = &pixels[((size_t)y * size + x) * 4];
            for (int i = 0; i < 4; ++i)
                to[i] = from[i];
        }
    }
    return SetImage(size, size, std::move(pixels));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void K5Texture::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "d3dtx";
    Meta::SetMember(sMembers[0], d, "mName", offsetof(K5Texture, mName), &GetMetaClassDescription<String>);
    Meta::SetMember(sMembers[1], d, "mWidth", offsetof(K5Texture, mWidth), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[2], d, "mHeight", offsetof(K5Texture, mHeight), &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sMembers, 3);
    sOps[0] = {eMetaOpSerialize, &K5Texture::MetaOperation_Serialize, nullptr};
    Meta::InstallOperations(d, sOps, 1);
}
#pragma GCC diagnostic pop

MetaOpResult K5Texture::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData)
{
    auto* texture = static_cast<K5Texture*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!texture || !stream)
        return eMetaOp_Fail;

    if (stream->IsWriting()) {
        const MetaOpResult members = Meta::MetaOperation_Serialize(texture, pDesc, pMember, stream);
        const uint32_t count = (uint32_t)texture->mPixels.size();
        uint8_t word[4] = {(uint8_t)count, (uint8_t)(count >> 8), (uint8_t)(count >> 16), (uint8_t)(count >> 24)};
        bool ok = stream->WriteData(word, 4) == 4;
        if (count > 0)
            ok = stream->WriteData(texture->mPixels.data(), count) == count && ok;
        return members == eMetaOp_Succeed && ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    // The sides are read into the members and held back until the image is there.
    texture->Release();
    const MetaOpResult members = Meta::MetaOperation_Serialize(texture, pDesc, pMember, stream);
    const int32_t width = texture->mWidth;
    const int32_t height = texture->mHeight;
    texture->mWidth = 0;
    texture->mHeight = 0;
    uint8_t word[4] = {0, 0, 0, 0};
    const bool counted = stream->ReadData(word, 4) == 4;
    const uint32_t count = (uint32_t)word[0] | ((uint32_t)word[1] << 8) | ((uint32_t)word[2] << 16) |
                           ((uint32_t)word[3] << 24);
    if (members != eMetaOp_Succeed || !counted || stream->Failed())
        return eMetaOp_Fail;
    if (count == 0 && width == 0 && height == 0)
        return eMetaOp_Succeed;  // a texture without image
    // The sides and the byte count must agree, and the bytes must be there, before anything is
    // allocated.
    if (!ValidSides(width, height) || count != (uint64_t)width * (uint64_t)height * 4 ||
        count > stream->GetRemainingBytes()) {
        stream->SetFailed();
        return eMetaOp_Fail;
    }
    std::vector<uint8_t> pixels(count);
    if (stream->ReadData(pixels.data(), count) != count)
        return eMetaOp_Fail;
    texture->SetImage(width, height, std::move(pixels));
    return eMetaOp_Succeed;
}

namespace {
// Scripts store the script object of a texture cache entry into a Handle<K5Texture> key.
ScriptHandleKeyRegistration<K5Texture> sK5TextureHandleKeys;
} // namespace
