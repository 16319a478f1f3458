/*
 * Fills and copies textures through locks on their level 0, and answers two small tests, one on a
 * plane and one on an animated value. The functions share no state. Both texture functions treat a
 * texel as four bytes and step from row to row by the lock's pitch, since a row may take more
 * bytes than its texels.
 */
#include "render/objects/MeshUtilities.h"

#include <algorithm>
#include <cstring>

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/PlaybackController.h"
#include "platform/d3d/D3DTypes.h"
#include "render/device/K5Texture.h"
#include "render/device/K5TexturePixels.h"

using namespace os::d3d;

namespace {
constexpr int32_t kValueDisabled = 0x1;
constexpr uint32_t kWhiteSide = 512;
constexpr uint8_t kOpaqueAlphaAbove = 7;

bool HasFourByteTexels(const K5Texture& texture)
{
    const D3DFORMAT format = K5TexturePixels::LevelFormat(texture.GetD3DTexture(), 0);
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}
} // namespace

K5Texture* LoadTextureOrWhite(const char* fileName)
{
    auto* texture = new K5Texture;
    // A load counts only when it also leaves a D3D texture behind; otherwise the white texture is
    // made in the same object.
    if (!texture->LoadTexture(fileName, true, false, false) || !texture->HasD3DTexture()) {
        texture->CreateWithFormat(kWhiteSide, kWhiteSide, D3DFMT_A8R8G8B8);
        K5TexturePixels::LevelLock level(*texture, 0);
        if (level.Bits())
            for (uint32_t y = 0; y < level.Height(); ++y)
                std::memset(level.Bits() + (size_t)y * (size_t)level.Pitch(), 0xFF, (size_t)level.Width() * 4);
    }
    texture->ForceHalfAlphaOnce();
    return texture;
}

bool CopyOpaqueTexels(K5Texture& source, K5Texture& destination)
{
    // The destination is tested before the source is converted, so a refused destination leaves
    // the source's format as it was.
    if (&source == &destination || !HasFourByteTexels(destination) ||
        !K5TexturePixels::ConvertTo(source, D3DFMT_A8R8G8B8))
        return false;
    K5TexturePixels::LevelLock from(source, 0);
    K5TexturePixels::LevelLock to(destination, 0);
    if (!from.Bits() || !to.Bits())
        return false;
    // The destination's size, as far as the source reaches.
    const uint32_t width = std::min(from.Width(), to.Width());
    // A 256 x 128 source and a 128 x 256 destination share 128 x 128 texels.
    const uint32_t height = std::min(from.Height(), to.Height());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = from.Bits() + (size_t)y * (size_t)from.Pitch();
        uint8_t* out = to.Bits() + (size_t)y * (size_t)to.Pitch();
        // Byte 3 of a texel is its alpha: a texel with alpha 7 leaves the destination's as it is,
        // one with alpha 8 replaces all four bytes.
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4)
            if (in[3] > kOpaqueAlphaAbove)
                std::memcpy(out, in, 4);
    }
    return true;
}

bool IsDirectionBehindPlane(const Vector3& direction, const os::d3dx::D3DXVECTOR4& plane)
{
    // The plane's distance plays no part, as a direction has no position. A direction parallel to
    // the plane gives 0 and is not behind it.
    return direction.x * plane.x + direction.y * plane.y + direction.z * plane.z < 0.0f;
}

bool IsContributionActive(const AnimationValueInterfaceBase& value, const PlaybackController* controller,
                          bool holderActive, float contribution)
{
    if (value.mFlags & kValueDisabled)
        return false;
    // With a controller, holderActive is ignored, even when it is true and the controller is
    // stopped.
    const bool active = controller ? (controller->mFlags & PlaybackController::kPlaybackActive) != 0 : holderActive;
    return active && contribution >= 0.00001f;
}
