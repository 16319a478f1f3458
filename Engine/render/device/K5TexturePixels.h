#pragma once
// What the texture-processing code shares: device textures made for a new image, level locks
// that give back the lock on every path, and the step that puts a new image in place of a
// texture's old one.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {
class IDirect3DDevice9;
class IDirect3DTexture9;
}
class K5Texture;

namespace K5TexturePixels {

// The engine's device (null before one exists).
os::d3d::IDirect3DDevice9* Device();

// A managed texture of width x height in the format (levels 0: the full chain), or null. The
// library may substitute a format the machine does not offer: callers read the level's format.
os::d3d::IDirect3DTexture9* MakeManagedTexture(uint32_t width, uint32_t height, uint32_t levels,
                                               os::d3d::D3DFORMAT format);

// Format of a level of a device texture; UNKNOWN when there is no such level.
os::d3d::D3DFORMAT LevelFormat(os::d3d::IDirect3DTexture9* texture, uint32_t level);

// Converts the texture in place and answers whether level 0 now has exactly that format (the
// pixel loops below read the bytes of that layout and nothing else).
bool ConvertTo(K5Texture& texture, os::d3d::D3DFORMAT format);

// The new image replaces the texture's old one (released), the record is refreshed from it, and
// its chain is box-filtered when the texture is mip-mapped (unless the caller wrote every level
// itself: filterChain false). Takes over the caller's reference.
void ReplaceImage(K5Texture& texture, os::d3d::IDirect3DTexture9* image, bool filterChain = true);

// Fills the levels below `from` of a texture in a du/dv format (V8U8, L6V5U5, X8L8V8U8), each
// from the level above, since the box filter cannot read slopes. A level's slopes are those of
// its own heights: with the heights box-averaged, a coarse slope is the sum of the fine slopes
// over the four columns (rows for dv) around its pair, across its two rows (columns), divided by
// four, read and written as signed fields; luminance is the rounded mean. False (nothing done)
// for any other format.
bool FilterBumpChain(os::d3d::IDirect3DTexture9* texture, uint32_t from);

// A locked level of a device texture; unlocked when it goes. Bits() is null when the lock failed.
class RawLevelLock {
public:
    RawLevelLock(os::d3d::IDirect3DTexture9* texture, uint32_t level);
    ~RawLevelLock();
    RawLevelLock(const RawLevelLock&) = delete;
    RawLevelLock& operator=(const RawLevelLock&) = delete;

    uint8_t* Bits() const { return mpBits; }
    int32_t Pitch() const { return mPitch; }
    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }

private:
    os::d3d::IDirect3DTexture9* mpTexture;
    uint32_t mLevel;
    uint8_t* mpBits = nullptr;
    int32_t mPitch = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

// A locked level of a K5Texture's own image, through K5Texture::LockRect (which marks the
// texture locked); unlocked when it goes.
class LevelLock {
public:
    LevelLock(K5Texture& texture, uint32_t level);
    ~LevelLock();
    LevelLock(const LevelLock&) = delete;
    LevelLock& operator=(const LevelLock&) = delete;

    uint8_t* Bits() const { return mpBits; }
    int32_t Pitch() const { return mPitch; }
    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }

private:
    K5Texture& mTexture;
    uint32_t mLevel;
    uint8_t* mpBits = nullptr;
    int32_t mPitch = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

} // namespace K5TexturePixels
