#pragma once
// The engine's texture resource: a described record (tag "d3dtx") holding a texture's settings,
// the one device texture it owns (managed pool unless it is a render target), the console and
// JPEG image blocks it carries uninterpreted, and its derived textures (bump map, normal map,
// detail maps keyed by brightness).
//
// Stored form (.d3dtx): the 26 described members in the order below, then the DDS image block
// (32-bit byte count, bytes; a prefix of at most 2048 bytes enciphered when mbEncrypted), then
// the blocks and nested textures that mTextureDataFormats announces.
//
// Only a texture holding no resources may be copied (asserted); a copy never takes the source's
// image, blocks or derived textures. Containers construct textures in place.
#include <cstdarg>
#include <cstdint>

#include "core/container/Map.h"
#include "core/math/Color.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "meta/Flags.h"
#include "meta/MetaOperations.h"
#include "platform/d3d/D3DTypes.h"

class MetaClassDescription;
class MetaStream;
namespace os::d3d {
class IDirect3DTexture9;
}
namespace os::d3dx {
struct D3DXIMAGE_INFO;
}

class K5Texture {
public:
    // Bits of mTextureDataFormats.
    enum DataFormat : uint32_t {
        eDataDDS = 0x1,
        eDataTpl = 0x2,
        eDataJPEG = 0x4,
        eDataBumpMap = 0x8,
        eDataDetailMap = 0x10,
        eDataNormalMap = 0x20,
        eDataBumpUsable = 0x80,
        eDataTplAlpha = 0x100,
    };
    // Values of mType.
    enum TextureType : int32_t {
        eTypeOrdinary = 0,
        eTypeBlank = 1,
        eTypeBumpMap = 2,
        eTypeNormalMap = 3,
        eTypeRenderTarget = 4,
    };
    // Values of mAlphaMode.
    enum AlphaMode : int32_t {
        eTxAlphaUnkown = -1,
        eTxNoAlpha = 0,
        eTxAlphaTest = 1,
        eTxAlphaBlend = 2,
    };
    enum WiiTextureFormat : int32_t {
        eTxWiiFormatDefault = 0,
        eTxWiiFormatAlphaOnly = 1,
        eTxWiiFormatRGBA24 = 2,
    };

    // Sides given to the creating operations must lie in 1..kMaxCreateSide.
    static constexpr uint32_t kMaxCreateSide = 16384;
    // Without embedded mips the stored image is at most this wide and high.
    static constexpr uint32_t kMaxStoredSide = 4096;
    // Longest enciphered prefix of the DDS block.
    static constexpr uint32_t kMaxEncipheredBytes = 2048;
    // Nested textures deeper than this fail the read (the engine's writers make at most 2).
    static constexpr int kMaxNesting = 4;
    // The save-game picture's side.
    static constexpr uint32_t kCaptureSize = 256;

    K5Texture();
    // Copies every field; asserts the source holds no resources. Assignment clears the target
    // first (arrays of textures assign when they move elements).
    K5Texture(const K5Texture& other);
    K5Texture& operator=(const K5Texture& other);
    ~K5Texture();

    // Whether the texture owns a GPU texture, a data block or a derived texture.
    bool HoldsResources() const;

    // ---- Lifetime and GPU image ----
    void Clear();
    void _ReleaseD3DTexture();
    void RefreshFromD3DTexture();
    void GenerateMipMaps();
    void* LockRect(int32_t* pitch, uint32_t level);
    void UnlockRect(uint32_t level);
    uint32_t GetLevelCount() const;
    void GetLevelSize(uint32_t level, uint32_t* width, uint32_t* height) const;
    bool IsDXTFormat() const;
    bool SurfaceSizeDiffers() const;
    bool SaveToFile(const char* path) const;

    bool HasD3DTexture() const { return mpD3DTexture != nullptr; }
    os::d3d::IDirect3DTexture9* GetD3DTexture() const { return mpD3DTexture; }

    // ---- Creation: each answers whether a GPU texture exists afterwards ----
    bool Create(uint32_t width, uint32_t height, bool alpha, bool mipMapped);
    bool CreateWithFormat(uint32_t width, uint32_t height, os::d3d::D3DFORMAT format);
    bool CreateRenderTarget(uint32_t width, uint32_t height, bool alpha);
    bool CreateBlank(uint32_t width, uint32_t height);
    bool CreateSolidColor(const Color& color);
    bool CreateGradient(uint32_t width, uint32_t height, const Color& fromColor, const Color& toColor, uint32_t steps);
    bool CopyFrom(const K5Texture& source, os::d3d::D3DFORMAT format);
    bool ConvertFormat(os::d3d::D3DFORMAT format);
    bool CompressToDXT();
    bool LoadTexture(const char* fileName, bool mipMapped, bool compress, bool nonPowerOfTwo);
    bool CaptureScreen();
    // The part of a screenWidth x screenHeight desktop that CaptureScreen takes: the game
    // window's client area clipped to the desktop when windowed, else the whole desktop, cropped
    // to 4:3 about its centre. False when it is empty.
    static bool CaptureRectangle(uint32_t screenWidth, uint32_t screenHeight, int32_t* left, int32_t* top,
                                 int32_t* right, int32_t* bottom);

    // ---- Texture processing (implemented in the processing files) ----
    K5Texture* GetBumpMap(float scale);
    K5Texture* GetNormalMap(float scale);
    K5Texture* GetNormalMapFromHeight(float scale);
    K5Texture* GetDetailMap(float brightness);
    void SetupBumpmap(float scale);
    void SetupNormalMap(float scale);
    void SwizzleNormalMap(float scale);
    void SetupBumpmapLookup(uint32_t width, uint32_t height);
    void SetupDetailmap(float brightness);
    void ForceHalfAlphaOnce();
    int32_t GetAlphaMode();
    int32_t GetGreyMode();
    void Resize(uint32_t width, uint32_t height);
    void Downsample(uint32_t maxWidth, uint32_t maxHeight);
    void DilateAlpha();
    void Blur(float amount);
    void AlphaToGrey();
    void ReadPixels(uint32_t level, void* buffer, uint32_t width, uint32_t height);
    void CopyToBackBuffer();
    // ---- end of texture processing ----

    // ---- Type description and stored form ----
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    static MetaOpResult MetaOperation_SetObjectName(void* pObj, MetaClassDescription* pDesc,
                                                    MetaMemberDescription* pMember, void* pUserData);
    // The fewest bytes a stored texture takes in the stream: its described members at the
    // current layout (a changed layout may store fewer: then 1). The stream cannot tell, since
    // the texture serialises itself; arrays of textures bound their counts with it.
    static uint32_t LeastStoredBytes(MetaStream* stream);
    // Enciphers (or deciphers) the prefix of a DDS block that the stored form passes through the
    // data cipher: whole 8-byte blocks, at most kMaxEncipheredBytes. Answers the bytes changed.
    static uint32_t CipherImagePrefix(uint8_t* bytes, uint32_t count, bool encipher);
    static MetaOpResult MetaOperation_GetLength(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    // ---- Described members, in stored order ----
    String mName;
    String mImportName;
    bool mbHasTextureData = false;
    bool mbIsMipMapped = true;
    bool mbIsWrapU = true;
    bool mbIsWrapV = true;
    bool mbIsFiltered = true;
    bool mbEmbedMipMaps = false;
    uint32_t mNumMipLevels = 0;
    int32_t mD3DFormat = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mWiiForceWidth = 0;
    uint32_t mWiiForceHeight = 0;
    bool mbWiiForceUncompressed = false;
    int32_t mType = eTypeOrdinary;
    Flags mTextureDataFormats{eDataDDS};
    int32_t mTplTexutreDataSize = 0;
    int32_t mTplAlphaDataSize = 0;
    int32_t mJPEGTextureDataSize = 0;
    int32_t mAlphaMode = eTxAlphaUnkown;
    int32_t mWiiTextureFormat = eTxWiiFormatDefault;
    bool mbAlphaHDR = false;
    bool mbEncrypted = false;
    float mDetailMapBrightness = 0.0f;
    uint32_t mNormalMapFmt = 1;  // stored as 32 bits ("unsigned long")

    // ---- Fields that are not stored ----
    uint8_t mbLocked = 0;
    uint32_t mFileWidth = 0;
    uint32_t mFileHeight = 0;
    os::d3d::IDirect3DTexture9* mpD3DTexture = nullptr;
    uint8_t* mpTplTextureData = nullptr;
    uint8_t* mpTplAlphaData = nullptr;
    uint8_t* mpJPEGTextureData = nullptr;
    K5Texture* mpNormalMap = nullptr;
    K5Texture* mpBumpMap = nullptr;
    Map<float, K5Texture*> mDetailMaps;
    int32_t mGreyMode = -1;

private:
    void CopyFields(const K5Texture& other);
    void FreeBlocks();
    // Takes the texture in place of the current one, releasing that one without the release line.
    void ReplaceD3DTexture(os::d3d::IDirect3DTexture9* texture);
    MetaOpResult SerializeBody(MetaClassDescription* pDesc, MetaMemberDescription* pMember, MetaStream* stream);
    bool WriteImageBlock(MetaStream* stream);
    bool ReadImageBlock(MetaStream* stream);
    // The format a texture read from the image gets asked for, the stored one or the image's.
    os::d3d::D3DFORMAT ImageFormat(os::d3d::D3DFORMAT stored, const os::d3dx::D3DXIMAGE_INFO& info) const;
    // The image's size wins over the stored one (with a warning); the level count to create.
    void TakeImageSize(const os::d3dx::D3DXIMAGE_INFO& info);
    // Creates the texture of a DDS image in its own format and reads its levels from the stream
    // into the texture's memory; the block's first headBytes bytes were read into `head`. Null
    // when the texture cannot be made or a level not read.
    os::d3d::IDirect3DTexture9* ReadLevelsInPlace(MetaStream* stream, const uint8_t* head, uint32_t headBytes,
                                                  uint32_t count, const os::d3dx::D3DXIMAGE_INFO& info,
                                                  uint32_t levelsOffset);
    bool SerializeDataBlock(MetaStream* stream, uint32_t bit, int32_t* size, uint8_t** data);
    bool SerializeNested(MetaStream* stream, K5Texture** texture, int32_t type);
};

// The alpha byte at (x, y) clamped into a width x height image of 4-byte texels.
uint8_t SampleAlphaClamped(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* bits, int32_t pitch);
// Log handlers for a TIFF reader (installed nowhere): bounded formatting into 4096 bytes.
void TiffErrorHandler(const char* module, const char* format, va_list arguments);
void TiffWarningHandler(const char* module, const char* format, va_list arguments);

QV_META_TYPE_NAME(K5Texture, "class K5Texture");

// Arrays of textures (a font's pages) read each texture in place, in room reserved for the
// stored count before the first one is read: a texture holding a device image is never copied,
// so the array must not grow while it reads. Declared here so every user of the array's
// description sees it; defined in K5TextureArray.cpp.
template <class T>
class DCArray;
template <class T>
struct MetaTypeRegistration;
template <>
struct MetaTypeRegistration<DCArray<K5Texture>> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d);
};
