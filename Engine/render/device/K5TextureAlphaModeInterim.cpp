// Interim alpha classification, until the texture processing files bring the full one: formats
// without alpha answer "no alpha"; otherwise level 0 is read through an A8R8G8B8 copy and any
// alpha below 255 answers "blend". Not cached. Remove this file when the processing files land.
#include <cstring>

#include "render/device/K5Texture.h"

int32_t K5Texture::GetAlphaMode()
{
    if (mAlphaMode != eTxAlphaUnkown)
        return mAlphaMode;
    if (!mpD3DTexture)
        return eTxAlphaUnkown;
    if (mD3DFormat == os::d3d::D3DFMT_L8 || mD3DFormat == os::d3d::D3DFMT_X8R8G8B8 ||
        mD3DFormat == os::d3d::D3DFMT_R8G8B8 || mD3DFormat == os::d3d::D3DFMT_DXT1)
        return eTxNoAlpha;
    K5Texture copy;
    if (!copy.CopyFrom(*this, os::d3d::D3DFMT_A8R8G8B8))
        return eTxNoAlpha;
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(copy.LockRect(&pitch, 0));
    if (!bits)
        return eTxNoAlpha;
    int32_t mode = eTxNoAlpha;
    for (uint32_t y = 0; y < copy.mHeight && mode == eTxNoAlpha; ++y)
        for (uint32_t x = 0; x < copy.mWidth; ++x)
            if (bits[(size_t)y * pitch + x * 4 + 3] != 0xFF) {
                mode = eTxAlphaBlend;
                break;
            }
    copy.UnlockRect(0);
    return mode;
}
