// K5Texture's type description and its stored form, the body of a .d3dtx file: the described
// members, the DDS image block, the console and JPEG blocks and the nested derived textures.
// Files are untrusted: every size is checked against the bytes left before anything is
// allocated, and a bad file fails with one "Render" line, leaving the texture without image.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/cipher/Blowfish.h"
#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "core/memory/ScratchPool.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXTexture.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"
#include "script/ScriptTypeRegistration.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

constexpr int32_t kOpAcceptedA = 2;
constexpr int32_t kOpGetLength = 11;
constexpr int32_t kOpAcceptedB = 16;
constexpr int32_t kOpAcceptedC = 17;
constexpr int32_t kOpAcceptedD = 40;

MetaMemberDescription sMembers[26];
MetaEnumDescription sFormatNames[9];
MetaEnumDescription sAlphaModeNames[4];
MetaEnumDescription sWiiFormatNames[3];
MetaOperationDescription sOps[9];

// How deep the texture being read or written sits inside other textures (0: a file's own).
thread_local int tNesting = -1;

struct NestingScope {
    NestingScope() { ++tNesting; }
    ~NestingScope() { --tNesting; }
};

// Links value names in the order given.
void LinkNames(MetaEnumDescription* names, size_t count, MetaMemberDescription& member)
{
    for (size_t i = 0; i + 1 < count; ++i)
        names[i].mpNext = &names[i + 1];
    names[count - 1].mpNext = nullptr;
    member.mpValueDescriptions = &names[0];
}

MetaOpResult Accept(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

bool IsBlockFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Rows of a level as locked: DXT levels are locked in rows of 4 x 4 blocks.
uint32_t PitchRows(D3DFORMAT format, uint32_t height) { return IsBlockFormat(format) ? (height + 3) / 4 : height; }

// The du/dv formats, which the image library only copies: it cannot filter their levels.
bool IsBumpFormat(D3DFORMAT format)
{
    return format == D3DFMT_V8U8 || format == D3DFMT_L6V5U5 || format == D3DFMT_X8L8V8U8;
}

bool WriteWord(MetaStream* stream, uint32_t value)
{
    const uint8_t word[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    return stream->WriteData(word, 4) == 4;
}

bool ReadWord(MetaStream* stream, uint32_t* value)
{
    uint8_t word[4] = {};
    if (stream->ReadData(word, 4) != 4)
        return false;
    *value = (uint32_t)word[0] | ((uint32_t)word[1] << 8) | ((uint32_t)word[2] << 16) | ((uint32_t)word[3] << 24);
    return true;
}

// The DDS bytes being read: in the scratch pool when they fit and it is free, else from the
// engine heap. Given back on every exit.
class ReadBuffer {
public:
    explicit ReadBuffer(uint32_t size)
    {
        if (size == 0)
            return;
        if (!ScratchPool::IsLocked() && (int64_t)size <= (int64_t)ScratchPool::GetFreeSize()) {
            mpData = static_cast<uint8_t*>(ScratchPool::Lock());
            mbPool = mpData != nullptr;
            if (!mpData)
                ScratchPool::Unlock();
        }
        if (!mpData)
            mpData = static_cast<uint8_t*>(EngineHeap::Alloc(size));
    }
    ~ReadBuffer()
    {
        if (mbPool)
            ScratchPool::Unlock();
        else
            EngineHeap::Free(mpData);
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    uint8_t* Data() const { return mpData; }

private:
    uint8_t* mpData = nullptr;
    bool mbPool = false;
};

// A failed read: one line naming the file that was read (a stream from memory has no name: then
// the texture's stored name), and the stream marked failed since its position inside the record
// is no longer known.
bool ReadFailed(const K5Texture& texture, MetaStream* stream, const std::string& reason)
{
    ConsoleBase& out = ConsoleOut(kConsoleLevelNotice, "Render");
    if (stream->mName.empty())
        out << "Texture \"" << texture.mName << "\": ";
    else if (texture.mName.empty())
        out << "Texture file \"" << stream->mName << "\": ";
    else
        out << "Texture file \"" << stream->mName << "\", texture \"" << texture.mName << "\": ";
    out << reason << "\n";
    stream->SetFailed();
    return false;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void K5Texture::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "d3dtx";
    int i = 0;
    auto member = [&](const char* name, size_t offset, MetaClassDescriptionGetter type, uint32_t flags = 0) {
        Meta::SetMember(sMembers[i++], d, name, offset, type, flags);
    };
    member("mName", offsetof(K5Texture, mName), &GetMetaClassDescription<String>);
    member("mImportName", offsetof(K5Texture, mImportName), &GetMetaClassDescription<String>);
    member("mbHasTextureData", offsetof(K5Texture, mbHasTextureData), &GetMetaClassDescription<bool>);
    member("mbIsMipMapped", offsetof(K5Texture, mbIsMipMapped), &GetMetaClassDescription<bool>);
    member("mbIsWrapU", offsetof(K5Texture, mbIsWrapU), &GetMetaClassDescription<bool>);
    member("mbIsWrapV", offsetof(K5Texture, mbIsWrapV), &GetMetaClassDescription<bool>);
    member("mbIsFiltered", offsetof(K5Texture, mbIsFiltered), &GetMetaClassDescription<bool>);
    member("mbEmbedMipMaps", offsetof(K5Texture, mbEmbedMipMaps), &GetMetaClassDescription<bool>);
    member("mNumMipLevels", offsetof(K5Texture, mNumMipLevels), &GetMetaClassDescription<unsigned int>);
    member("mD3DFormat", offsetof(K5Texture, mD3DFormat), &GetMetaClassDescription<int>, MemberFlag_EnumInt);
    member("mWidth", offsetof(K5Texture, mWidth), &GetMetaClassDescription<unsigned int>);
    member("mHeight", offsetof(K5Texture, mHeight), &GetMetaClassDescription<unsigned int>);
    member("mWiiForceWidth", offsetof(K5Texture, mWiiForceWidth), &GetMetaClassDescription<unsigned int>);
    member("mWiiForceHeight", offsetof(K5Texture, mWiiForceHeight), &GetMetaClassDescription<unsigned int>);
    member("mbWiiForceUncompressed", offsetof(K5Texture, mbWiiForceUncompressed), &GetMetaClassDescription<bool>);
    member("mType", offsetof(K5Texture, mType), &GetMetaClassDescription<int>);
    member("mTextureDataFormats", offsetof(K5Texture, mTextureDataFormats), &GetMetaClassDescription<Flags>);
    member("mTplTexutreDataSize", offsetof(K5Texture, mTplTexutreDataSize), &GetMetaClassDescription<int>);
    member("mTplAlphaDataSize", offsetof(K5Texture, mTplAlphaDataSize), &GetMetaClassDescription<int>);
    member("mJPEGTextureDataSize", offsetof(K5Texture, mJPEGTextureDataSize), &GetMetaClassDescription<int>);
    member("mAlphaMode", offsetof(K5Texture, mAlphaMode), &GetMetaClassDescription<int>, MemberFlag_EnumInt);
    member("mWiiTextureFormat", offsetof(K5Texture, mWiiTextureFormat), &GetMetaClassDescription<int>,
           MemberFlag_EnumInt);
    member("mbAlphaHDR", offsetof(K5Texture, mbAlphaHDR), &GetMetaClassDescription<bool>);
    member("mbEncrypted", offsetof(K5Texture, mbEncrypted), &GetMetaClassDescription<bool>);
    member("mDetailMapBrightness", offsetof(K5Texture, mDetailMapBrightness), &GetMetaClassDescription<float>);
    // Stored as 4 bytes, as every "unsigned long".
    member("mNormalMapFmt", offsetof(K5Texture, mNormalMapFmt), &GetMetaClassDescription<unsigned long>);
    Meta::LinkMembers(d, sMembers, 26);

    sFormatNames[0] = {"D3DFMT_UNKNOWN", 0, (int32_t)D3DFMT_UNKNOWN, nullptr};
    sFormatNames[1] = {"D3DFMT_R8G8B8", 0, (int32_t)D3DFMT_R8G8B8, nullptr};
    sFormatNames[2] = {"D3DFMT_A8R8G8B8", 0, (int32_t)D3DFMT_A8R8G8B8, nullptr};
    sFormatNames[3] = {"D3DFMT_X8R8G8B8", 0, (int32_t)D3DFMT_X8R8G8B8, nullptr};
    sFormatNames[4] = {"D3DFMT_DXT1", 0, (int32_t)D3DFMT_DXT1, nullptr};
    sFormatNames[5] = {"D3DFMT_DXT2", 0, (int32_t)D3DFMT_DXT2, nullptr};
    sFormatNames[6] = {"D3DFMT_DXT3", 0, (int32_t)D3DFMT_DXT3, nullptr};
    sFormatNames[7] = {"D3DFMT_DXT4", 0, (int32_t)D3DFMT_DXT4, nullptr};
    sFormatNames[8] = {"D3DFMT_DXT5", 0, (int32_t)D3DFMT_DXT5, nullptr};
    LinkNames(sFormatNames, 9, sMembers[9]);
    sAlphaModeNames[0] = {"eTxAlphaUnkown", 0, eTxAlphaUnkown, nullptr};
    sAlphaModeNames[1] = {"eTxNoAlpha", 0, eTxNoAlpha, nullptr};
    sAlphaModeNames[2] = {"eTxAlphaTest", 0, eTxAlphaTest, nullptr};
    sAlphaModeNames[3] = {"eTxAlphaBlend", 0, eTxAlphaBlend, nullptr};
    LinkNames(sAlphaModeNames, 4, sMembers[20]);
    sWiiFormatNames[0] = {"eTxWiiFormatDefault", 0, eTxWiiFormatDefault, nullptr};
    sWiiFormatNames[1] = {"eTxWiiFormatAlphaOnly", 0, eTxWiiFormatAlphaOnly, nullptr};
    sWiiFormatNames[2] = {"eTxWiiFormatRGBA24", 0, eTxWiiFormatRGBA24, nullptr};
    LinkNames(sWiiFormatNames, 3, sMembers[21]);

    sOps[0] = {eMetaOpSerialize, &K5Texture::MetaOperation_Serialize, nullptr};
    sOps[1] = {eMetaOpSetObjectName, &K5Texture::MetaOperation_SetObjectName, nullptr};
    sOps[2] = {kOpGetLength, &K5Texture::MetaOperation_GetLength, nullptr};
    sOps[3] = {eMetaOpSetHandleObjectInfo, &Accept, nullptr};
    sOps[4] = {kOpAcceptedA, &Accept, nullptr};
    sOps[5] = {eMetaOpAddToChore, &Accept, nullptr};
    sOps[6] = {kOpAcceptedB, &Accept, nullptr};
    sOps[7] = {kOpAcceptedC, &Accept, nullptr};
    sOps[8] = {kOpAcceptedD, &Accept, nullptr};
    Meta::InstallOperations(d, sOps, 9);
}
#pragma GCC diagnostic pop

uint32_t K5Texture::CipherImagePrefix(uint8_t* bytes, uint32_t count, bool encipher)
{
    const uint32_t n = std::min(count - count % 8, kMaxEncipheredBytes);
    if (n == 0 || !bytes)
        return 0;
    // The data cipher keyed with the configured system key, as archives use it.
    Blowfish cipher;
    cipher.Init();
    if (encipher)
        cipher.Encrypt(bytes, n);
    else
        cipher.Decrypt(bytes, n);
    return n;
}

uint32_t K5Texture::LeastStoredBytes(MetaStream* stream)
{
    MetaClassDescription* d = GetMetaClassDescription<K5Texture>();
    MetaStream::VersionEntry* e = stream ? stream->FindVersion(d) : nullptr;
    if (!e || e->mVersionCrc != d->GetSerializedVersionInfo()->mVersionCrc)
        return 1;
    const bool blocks = stream->HasMemberBlocks();
    uint64_t total = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember) {
        MetaClassDescription* t = m->GetMemberTypeDescription();
        if (!Meta::IsMemberSerialized(m, t))
            continue;
        if (blocks && Meta::IsMemberBlocked(m, t))
            total += 4;
        total += Meta::MinimumStoredSize(t, stream);
    }
    return (uint32_t)std::clamp<uint64_t>(total, 1, UINT32_MAX);
}

MetaOpResult K5Texture::MetaOperation_SetObjectName(void* pObj, MetaClassDescription*, MetaMemberDescription*,
                                                    void* pUserData)
{
    if (!pObj || !pUserData)
        return eMetaOp_Fail;
    static_cast<K5Texture*>(pObj)->mName = *static_cast<const String*>(pUserData);
    return eMetaOp_Succeed;
}

MetaOpResult K5Texture::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                void* pUserData)
{
    if (pUserData)
        *static_cast<float*>(pUserData) = -1.0f;
    return eMetaOp_Succeed;
}

MetaOpResult K5Texture::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData)
{
    auto* texture = static_cast<K5Texture*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (!texture || !stream)
        return eMetaOp_Fail;
    NestingScope scope;
    const MetaOpResult result = texture->SerializeBody(pDesc ? pDesc : GetMetaClassDescription<K5Texture>(), pMember,
                                                       stream);
    if (result != eMetaOp_Succeed && stream->IsReading()) {
        // Whatever was read so far goes: the texture is left without image.
        const String name = texture->mName;
        texture->Clear();
        texture->mName = name;
    }
    return result;
}

MetaOpResult K5Texture::SerializeBody(MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                      MetaStream* stream)
{
    const bool reading = stream->IsReading();
    if (reading) {
        if (tNesting > kMaxNesting) {
            ReadFailed(*this, stream, "textures nested too deep");
            return eMetaOp_Fail;
        }
        // Resources of an earlier image go before the file's replace them.
        Clear();
    }

    // 1. The described members.
    if (Meta::MetaOperation_Serialize(this, pDesc, pMember, stream) != eMetaOp_Succeed || stream->Failed()) {
        if (reading)
            ReadFailed(*this, stream, "members could not be read");
        return eMetaOp_Fail;
    }
    if (reading) {
        if (mTplTexutreDataSize < 0 || mTplAlphaDataSize < 0 || mJPEGTextureDataSize < 0) {
            ReadFailed(*this, stream, "negative block size");
            return eMetaOp_Fail;
        }
        if (std::isnan(mDetailMapBrightness)) {
            ReadFailed(*this, stream, "detail brightness is not a number");
            return eMetaOp_Fail;
        }
    }

    // 2. The derived textures are stored as their parent is.
    if (mpBumpMap)
        mpBumpMap->mbEmbedMipMaps = mbEmbedMipMaps;
    if (mpNormalMap)
        mpNormalMap->mbEmbedMipMaps = mbEmbedMipMaps;
    for (auto& entry : mDetailMaps)
        if (entry.second)
            entry.second->mbEmbedMipMaps = mbEmbedMipMaps;

    // 3. The DDS image.
    if (mbHasTextureData && !(reading ? ReadImageBlock(stream) : WriteImageBlock(stream)))
        return eMetaOp_Fail;

    // 4-6. The console image and alpha blocks and the JPEG block, carried as they are.
    if (!SerializeDataBlock(stream, eDataTpl, &mTplTexutreDataSize, &mpTplTextureData) ||
        !SerializeDataBlock(stream, eDataTplAlpha, &mTplAlphaDataSize, &mpTplAlphaData) ||
        !SerializeDataBlock(stream, eDataJPEG, &mJPEGTextureDataSize, &mpJPEGTextureData))
        return eMetaOp_Fail;

    // 7-9. The derived textures, each a whole texture of its own.
    if (mTextureDataFormats.IsSet(eDataBumpMap) && !SerializeNested(stream, &mpBumpMap, eTypeBumpMap))
        return eMetaOp_Fail;
    if (mTextureDataFormats.IsSet(eDataNormalMap) && !SerializeNested(stream, &mpNormalMap, eTypeNormalMap))
        return eMetaOp_Fail;
    if (mTextureDataFormats.IsSet(eDataDetailMap)) {
        K5Texture* detail = nullptr;
        if (!reading) {
            K5Texture** stored = mDetailMaps.Find(mDetailMapBrightness);
            detail = stored ? *stored : nullptr;
        }
        if (!SerializeNested(stream, &detail, -1))
            return eMetaOp_Fail;
        if (reading)
            mDetailMaps[mDetailMapBrightness] = detail;
    }
    return eMetaOp_Succeed;
}

bool K5Texture::WriteImageBlock(MetaStream* stream)
{
    if (!mTextureDataFormats.IsSet(eDataDDS) || !mpD3DTexture)
        return WriteWord(stream, 0);

    LPD3DXBUFFER buffer = nullptr;
    HRESULT hr;
    if (mbEmbedMipMaps) {
        hr = D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_DDS, mpD3DTexture, nullptr);
    } else {
        // Only level 0 is stored, at most kMaxStoredSide on each side; the reader rebuilds mips.
        IDirect3DTexture9* stored = nullptr;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* source = nullptr;
        hr = D3DXCreateTexture(RenderSettings::Get().mpDevice, std::min(mWidth, kMaxStoredSide),
                               std::min(mHeight, kMaxStoredSide), D3DX_DEFAULT, 0, (D3DFORMAT)mD3DFormat,
                               D3DPOOL_MANAGED, &stored);
        if (SUCCEEDED(hr))
            hr = stored->GetSurfaceLevel(0, &target);
        if (SUCCEEDED(hr))
            hr = mpD3DTexture->GetSurfaceLevel(0, &source);
        if (SUCCEEDED(hr))
            hr = D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, source, nullptr, nullptr, D3DX_DEFAULT, 0);
        if (SUCCEEDED(hr))
            hr = D3DXSaveSurfaceToFileInMemory(&buffer, D3DXIFF_DDS, target, nullptr, nullptr);
        if (source)
            source->Release();
        if (target)
            target->Release();
        if (stored)
            stored->Release();
    }
    if (FAILED(hr) || !buffer) {
        if (buffer)
            buffer->Release();
        ConsoleOut(kConsoleLevelNotice, "Render") << "Texture \"" << mName << "\": image could not be stored\n";
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(buffer->GetBufferPointer());
    const uint32_t count = buffer->GetBufferSize();
    if (mbEncrypted)
        CipherImagePrefix(bytes, count, true);
    const bool ok = WriteWord(stream, count) && stream->WriteData(bytes, count) == count;
    buffer->Release();
    return ok;
}

bool K5Texture::ReadImageBlock(MetaStream* stream)
{
    const D3DFORMAT format = (D3DFORMAT)mD3DFormat;
    uint32_t count = 0;
    if (!ReadWord(stream, &count))
        return ReadFailed(*this, stream, "image size missing");
    // The DDS reader bounds the image by its sides and by these bytes; the file must hold them.
    const uint32_t left = stream->GetRemainingBytes();
    if (count > left) {
        return ReadFailed(*this, stream,
                          "image size beyond the file: the file is short, " + std::to_string(count) +
                              " image bytes announced, " + std::to_string(left) + " left");
    }
    mFileWidth = mWidth;
    mFileHeight = mHeight;
    if (count > 0) {
        // The head of the block holds the DDS header and the whole enciphered prefix.
        uint8_t head[kMaxEncipheredBytes];
        const uint32_t headBytes = std::min(count, kMaxEncipheredBytes);
        if (stream->ReadData(head, headBytes) != headBytes)
            return ReadFailed(*this, stream, "image bytes missing");
        if (mbEncrypted)
            CipherImagePrefix(head, count, false);
        // A DDS image in the texture's own format is read level by level straight into the
        // texture; anything else is read whole and handed to the image library from memory.
        D3DXIMAGE_INFO info;
        UINT levelsOffset = 0;
        IDirect3DTexture9* texture = nullptr;
        bool streamed = false;
        if (SUCCEEDED(D3DXGetImageInfoFromFileHead(head, headBytes, count, &info, &levelsOffset)) &&
            ChooseTextureFormat(ImageFormat(format, info)) == info.Format) {
            TakeImageSize(info);
            streamed = true;
            texture = ReadLevelsInPlace(stream, head, headBytes, count, info, levelsOffset);
            if (!texture)
                return ReadFailed(*this, stream, "image could not be created");
        }
        if (!streamed) {
            ReadBuffer buffer(count);
            uint8_t* bytes = buffer.Data();
            if (!bytes)
                return ReadFailed(*this, stream, "no memory for the image");
            std::memcpy(bytes, head, headBytes);
            if (stream->ReadData(bytes + headBytes, count - headBytes) != count - headBytes)
                return ReadFailed(*this, stream, "image bytes missing");
            if (FAILED(D3DXGetImageInfoFromFileInMemory(bytes, count, &info)))
                return ReadFailed(*this, stream, "image is not a readable DDS");
            TakeImageSize(info);
            IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
            HRESULT hr;
            if (mbEmbedMipMaps) {
                hr = D3DXCreateTextureFromFileInMemoryEx(device, bytes, count, mWidth, mHeight, mNumMipLevels, 0,
                                                         format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                         nullptr, nullptr, &texture);
            } else {
                hr = D3DXCreateTexture(device, mWidth, mHeight, mNumMipLevels, 0, format, D3DPOOL_MANAGED, &texture);
                IDirect3DSurface9* level = nullptr;
                if (SUCCEEDED(hr))
                    hr = texture->GetSurfaceLevel(0, &level);
                if (SUCCEEDED(hr))
                    hr = D3DXLoadSurfaceFromFileInMemory(level, nullptr, nullptr, bytes, count, nullptr, D3DX_DEFAULT,
                                                         0, nullptr);
                if (level)
                    level->Release();
            }
            if (FAILED(hr) || !texture) {
                if (texture)
                    texture->Release();
                return ReadFailed(*this, stream, "image could not be created");
            }
        }
        mpD3DTexture = texture;
    }
    if (mpD3DTexture) {
        mNumMipLevels = mpD3DTexture->GetLevelCount();
        if (mbIsMipMapped && !mbEmbedMipMaps)
            GenerateMipMaps();
    }
    RefreshFromD3DTexture();
    return true;
}

D3DFORMAT K5Texture::ImageFormat(D3DFORMAT stored, const D3DXIMAGE_INFO& info) const
{
    // A texture made from the file takes the file's format where none is stored; one made
    // empty for the file's level 0 takes the library's choice for "unknown".
    if (mbEmbedMipMaps && (stored == D3DFMT_UNKNOWN || stored == D3DFMT_FROM_FILE))
        return info.Format;
    return stored;
}

void K5Texture::TakeImageSize(const D3DXIMAGE_INFO& info)
{
    if (info.Width != mWidth || info.Height != mHeight) {
        ConsoleOut(kConsoleLevelDetail, "Render")
            << "WARNING - Texture image size does not match actual image size in file\n";
        mWidth = info.Width;
        mHeight = info.Height;
    }
    mNumMipLevels = mbIsMipMapped ? D3DX_DEFAULT : 1;
}

IDirect3DTexture9* K5Texture::ReadLevelsInPlace(MetaStream* stream, const uint8_t* head, uint32_t headBytes,
                                                uint32_t count, const D3DXIMAGE_INFO& info, uint32_t levelsOffset)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTexture(RenderSettings::Get().mpDevice, mWidth, mHeight, mNumMipLevels, 0,
                                 ImageFormat((D3DFORMAT)mD3DFormat, info), D3DPOOL_MANAGED, &texture)) ||
        !texture)
        return nullptr;
    // The texture and the file share their top size, so each shared level has the same bytes
    // in both; the file's levels follow one another from levelsOffset. Without embedded mips only
    // level 0 is taken, and the chain is made after.
    const uint32_t shared = mbEmbedMipMaps ? std::min<uint32_t>(texture->GetLevelCount(), info.MipLevels) : 1;
    uint64_t at = levelsOffset;
    bool ok = true;
    for (uint32_t level = 0; ok && level < shared; ++level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        ok = SUCCEEDED(texture->GetLevelDesc(level, &desc)) && SUCCEEDED(texture->LockRect(level, &locked, nullptr, 0));
        if (!ok)
            break;
        const uint64_t bytes = (uint64_t)locked.Pitch * PitchRows(desc.Format, desc.Height);
        auto* to = static_cast<uint8_t*>(locked.pBits);
        // The part of the level inside the head was read with it; the rest comes from the file.
        const uint64_t fromHead = at < headBytes ? std::min<uint64_t>(bytes, headBytes - at) : 0;
        if (fromHead > 0)
            std::memcpy(to, head + at, (size_t)fromHead);
        const uint32_t rest = (uint32_t)(bytes - fromHead);
        ok = stream->ReadData(to + fromHead, rest) == rest;
        texture->UnlockRect(level);
        at += bytes;
    }
    // The rest of the block (levels the texture does not take) is passed over.
    if (ok && at < count) {
        const uint64_t from = std::max<uint64_t>(at, headBytes);
        if (from < count)
            stream->Skip((int32_t)(count - from));
        ok = !stream->Failed();
    }
    // Levels the file does not give are filtered from the last one it gave, as the library
    // makes them for a texture created from the file; bump formats keep them at zero.
    if (ok && mbEmbedMipMaps && shared < texture->GetLevelCount() && !IsBumpFormat(texture->Format()))
        ok = SUCCEEDED(D3DXFilterTexture(texture, nullptr, shared - 1, D3DX_DEFAULT));
    if (!ok) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

bool K5Texture::SerializeDataBlock(MetaStream* stream, uint32_t bit, int32_t* size, uint8_t** data)
{
    if (!mTextureDataFormats.IsSet(bit) || *size <= 0)
        return true;
    const uint32_t count = (uint32_t)*size;
    if (!stream->IsReading()) {
        if (*data)
            return stream->WriteData(*data, count) == count;
        // A size without its block: zeros keep the file readable.
        for (uint32_t i = 0; i < count; ++i)
            if (stream->WriteData("", 1) != 1)
                return false;
        return true;
    }
    EngineHeap::Free(*data);
    *data = nullptr;
    const uint32_t left = stream->GetRemainingBytes();
    if (left == 0) {
        // Nothing left for the block: it is taken as empty and reading goes on.
        *size = 0;
        return true;
    }
    if (count > left)
        return ReadFailed(*this, stream, "data block beyond the file");
    *data = static_cast<uint8_t*>(EngineHeap::Alloc(count));
    if (!*data)
        return ReadFailed(*this, stream, "no memory for a data block");
    if (stream->ReadData(*data, count) != count)
        return ReadFailed(*this, stream, "data block bytes missing");
    return true;
}

bool K5Texture::SerializeNested(MetaStream* stream, K5Texture** texture, int32_t type)
{
    MetaClassDescription* desc = GetMetaClassDescription<K5Texture>();
    if (!stream->IsReading()) {
        // An announced texture that is missing is stored empty, keeping the file readable.
        K5Texture empty;
        K5Texture* nested = *texture ? *texture : &empty;
        if (type >= 0)
            nested->mType = type;
        return Meta::PerformOperation(nested, desc, nullptr, eMetaOpSerialize, stream) == eMetaOp_Succeed;
    }
    delete *texture;
    *texture = new K5Texture;
    if (Meta::PerformOperation(*texture, desc, nullptr, eMetaOpSerialize, stream) != eMetaOp_Succeed) {
        // The nested texture logged why.
        delete *texture;
        *texture = nullptr;
        stream->SetFailed();
        return false;
    }
    return true;
}

namespace {
// Scripts store the script object of a texture cache entry into a Handle<K5Texture> key.
ScriptHandleKeyRegistration<K5Texture> sK5TextureHandleKeys;
} // namespace
