#pragma once
// A texture resource, read from .d3dtx files. Only what save games need is here: the name, the
// device texture (a 32-bit image held for the headless device), its release, the snapshot of
// the front buffer, and the stored form.
//
// Stored form: the described members mName, mWidth and mHeight, then the byte count of the
// image (u32) and the image bytes (B, G, R, A per pixel, rows from the top).
#include <cstdint>
#include <vector>

#include "core/string/String.h"
#include "meta/MetaOperations.h"
#include "core/TypeName.h"

class MetaClassDescription;

class K5Texture {
public:
    // The snapshot's size, and the largest side a stored image may have.
    static constexpr int32_t kSnapshotSize = 256;
    static constexpr int32_t kMaxSide = 4096;

    K5Texture() = default;

    // Whether the texture holds a device texture.
    bool HasDeviceTexture() const { return !mPixels.empty(); }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    const std::vector<uint8_t>& GetPixels() const { return mPixels; }
    // Gives the texture an image of width * height pixels; false (nothing changed) when the
    // sizes do not match or lie outside 1..kMaxSide.
    bool SetImage(int32_t width, int32_t height, std::vector<uint8_t> pixels);
    // Frees the device texture and its data.
    void Release();

    // The texture becomes kSnapshotSize x kSnapshotSize and takes the front buffer, cut to a
    // 4:3 aspect around its centre; nothing changes when the front buffer cannot be read.
    bool CaptureFrontBuffer();

    // Type tag "d3dtx"; the stored form above.
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    String mName;

private:
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mPixels;
};

QV_META_TYPE_NAME(K5Texture, "class K5Texture");
