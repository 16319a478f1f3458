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


} // namespace

K5Texture::K5Texture() = default;
K5Texture::K5Texture(const K5Texture& other) = default;
K5Texture::~K5Texture() { Clear(); }
void K5Texture::Clear() {}
void K5Texture::_ReleaseD3DTexture() {}
void K5Texture::RefreshFromD3DTexture() {}
void K5Texture::GenerateMipMaps() {}
void* K5Texture::LockRect(int32_t*, uint32_t) { return nullptr; }
void K5Texture::UnlockRect(uint32_t) {}
uint32_t K5Texture::GetLevelCount() const { return 0; }
void K5Texture::GetLevelSize(uint32_t, uint32_t*, uint32_t*) const {}
bool K5Texture::IsDXTFormat() const { return false; }
bool K5Texture::SurfaceSizeDiffers() const { return false; }
bool K5Texture::SaveToFile(const char*) const { return false; }
bool K5Texture::Create(uint32_t, uint32_t, bool, bool) { return false; }
bool K5Texture::CreateWithFormat(uint32_t, uint32_t, os::d3d::D3DFORMAT) { return false; }
bool K5Texture::CreateRenderTarget(uint32_t, uint32_t, bool) { return false; }
bool K5Texture::CreateBlank(uint32_t, uint32_t) { return false; }
bool K5Texture::CreateSolidColor(const Color&) { return false; }
bool K5Texture::CreateGradient(uint32_t, uint32_t, const Color&, const Color&, uint32_t) { return false; }
bool K5Texture::CopyFrom(const K5Texture&, os::d3d::D3DFORMAT) { return false; }
bool K5Texture::ConvertFormat(os::d3d::D3DFORMAT) { return false; }
bool K5Texture::CompressToDXT() { return false; }
bool K5Texture::LoadTexture(const char*, bool, bool, bool) { return false; }
bool K5Texture::CaptureScreen() { return false; }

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

    return Meta::MetaOperation_Serialize(texture, pDesc, pMember, stream);
}

namespace {
// Scripts store the script object of a texture cache entry into a Handle<K5Texture> key.
ScriptHandleKeyRegistration<K5Texture> sK5TextureHandleKeys;
} // namespace
