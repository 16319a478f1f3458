/*
 * Turns image files into Direct3D 9 textures and surfaces, and writes textures and surfaces back
 * out as files. A load decodes the bytes into a Source through ReadSource, hands one Level at a
 * time to LoadLevel, which copies or converts it under a surface lock, and lets FilterLevels make
 * the mip levels the file did not give. A save runs the other way: CopySurface takes the texels
 * out, then a DDS or picture file is built in memory and handed over as a buffer. The functions
 * that take a path wrap the in-memory ones with ReadWholeFile or WriteWholeFile. The shared state
 * is a per-thread text that tells why a picture was refused for its size.
 */
#include "platform/d3dx/D3DXTexture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3dx/D3DXConvert.h"
#include "platform/d3dx/D3DXDds.h"
#include "platform/os/OsFile.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {
// Texels of one level in memory: a format, its rows and their size.
struct Level {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Borrowed, not owned: it points into a decoded image, a locked surface or a caller's vector,
    // which has to outlive the Level.
    const uint8_t* bits = nullptr;
    // Bytes from one row to the next. For block formats a row is a row of blocks, so fewer rows
    // exist than `height` says.
    uint64_t pitch = 0;
    uint32_t width = 0, height = 0;
};

// A decoded file: DDS levels are read where the file's bytes hold them (their presence was
// checked with the header), the other files give 8-bit B, G, R, A.
struct Source {
    D3DXIMAGE_INFO info;
    DdsImage dds;
    // Points into the caller's data, so a Source must not be used after that data is gone. It
    // stays null after a header-only read.
    const uint8_t* ddsLevels = nullptr;  // the file's bytes after the DDS header
    ImageBGRA image;

    // The result points into this Source or the file's bytes and copies nothing. For files other
    // than DDS the index is ignored; their MipLevels is 1, which keeps the loading loop at level
    // 0.
    Level LevelAt(uint32_t i) const
    {
        if (info.ImageFileFormat != D3DXIFF_DDS)
            return {D3DFMT_A8R8G8B8, image.texels.data(), (uint64_t)image.width * 4, image.width, image.height};
        // DDS levels lie one after another, largest first, so a level begins at the sum of the
        // sizes before it. With 32-bit texels and a 4 x 4 top level, level 1 begins at byte 64 and
        // level 2 at 64 + 16 = 80.
        uint64_t offset = 0;
        for (uint32_t k = 0; k < i; ++k)
            offset += ImageBytes(dds.format, LevelSide(dds.width, k), LevelSide(dds.height, k));
        const uint32_t w = LevelSide(dds.width, i), h = LevelSide(dds.height, i);
        return {dds.format, ddsLevels + offset, RowPitch(dds.format, w), w, h};
    }
};

// One string per thread, so loads on different threads do not overwrite each other's reason.
thread_local std::string tImageRefusal;

// Fills source.info for every accepted file, and the texels in `dds` or `image` according to the
// kind. `headerOnly` matters to DDS files alone: other pictures are decoded in full even when just
// their info is wanted. `limit` is taken by value because ReadImageFile gets its address and the
// refused size is read back from it.
HRESULT ReadSource(const void* data, UINT size, Source& source, bool headerOnly, ImageLimit limit = ImageLimit())
{
    // Cleared before the first test, so a failure for another reason does not leave an earlier
    // picture's text behind.
    tImageRefusal.clear();
    if (!data || size == 0)
        return D3DERR_INVALIDCALL;
    D3DXIMAGE_INFO& info = source.info;
    if (IsDdsFile(data, size)) {
        if (!ReadDdsInfo(data, size, source.dds, nullptr))
            return D3DERR_INVALIDCALL;
        // Without this pointer LevelAt has no base for a DDS file, so a header-only Source serves
        // for its info and not for its texels.
        if (!headerOnly)
            source.ddsLevels = static_cast<const uint8_t*>(data) + kDdsHeaderBytes;
        info.Width = source.dds.width;
        info.Height = source.dds.height;
        info.MipLevels = (UINT)source.dds.levels.size();
        info.Format = source.dds.format;
        info.ImageFileFormat = D3DXIFF_DDS;
    } else {
        D3DXIMAGE_FILEFORMAT kind = D3DXIFF_BMP;
        if (!ReadImageFile(data, size, source.image, &kind, &limit)) {
            // A non-zero refused width tells a picture that was too large from one that could not
            // be decoded; the text is set for the first case alone.
            if (limit.refusedWidth != 0)
                tImageRefusal = "image of " + std::to_string(limit.refusedWidth) + " x " +
                                std::to_string(limit.refusedHeight) + " texels is beyond the " +
                                std::to_string(limit.maxTexels) + " texels an image file may give" +
                                (limit.roundWidth || limit.roundHeight ? " to its texture" : "");
            return D3DERR_INVALIDCALL;
        }
        // LevelAt hands these texels out with a pitch of width * 4 and no further check, so the
        // byte count must match exactly: a 3 x 2 picture has to hold 24 bytes. The casts make the
        // product a size_t before it can overflow 32 bits.
        if (source.image.width == 0 || source.image.height == 0 ||
            source.image.width > kMaxTextureSide || source.image.height > kMaxTextureSide ||
            source.image.texels.size() != (size_t)source.image.width * source.image.height * 4)
            return D3DERR_INVALIDCALL;
        info.Width = source.image.width;
        info.Height = source.image.height;
        info.MipLevels = 1;
        // The format a file's texels have: with alpha 32 bits, else 24 (JPG decodes to 32).
        info.Format = source.image.hasAlpha ? D3DFMT_A8R8G8B8 : kind == D3DXIFF_JPG ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8;
        info.ImageFileFormat = kind;
    }
    info.Depth = 1;
    info.ResourceType = D3DRTYPE_TEXTURE;
    return D3D_OK;
}

// Reads the file in one call and counts a short read as a failure. An empty file succeeds with an
// empty vector, which ReadSource then refuses because its size is 0.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    if (!path)
        return false;
    os::FileHandle file = os::CreateFile(path, os::kGenericRead, os::kOpenExisting);
    if (!file)
        return false;
    int64_t size = 0;
    // The upper bound keeps the size within the 32-bit count of ReadFile and within the UINT that
    // callers cast it to.
    bool ok = os::GetFileSizeEx(file, &size) && size >= 0 && size <= 0x7FFFFFFF;
    if (ok) {
        bytes.resize((size_t)size);
        uint32_t read = 0;
        ok = size == 0 || (os::ReadFile(file, bytes.data(), (uint32_t)size, &read) && read == (uint32_t)size);
    }
    // Reached whether or not the read worked, so the handle is closed on both outcomes.
    os::CloseHandle(file);
    return ok;
}

// Replaces the file when it exists. A write that stores fewer bytes than the buffer holds is
// reported as a failure, even when WriteFile itself succeeds.
HRESULT WriteWholeFile(const char* path, const ID3DXBuffer* buffer)
{
    if (!path)
        return D3DERR_INVALIDCALL;
    os::FileHandle file = os::CreateFile(path, os::kGenericWrite, os::kCreateAlways);
    if (!file)
        return D3DERR_INVALIDCALL;
    auto* self = const_cast<ID3DXBuffer*>(buffer);
    uint32_t written = 0;
    const bool ok = os::WriteFile(file, self->GetBufferPointer(), self->GetBufferSize(), &written) &&
                    written == self->GetBufferSize();
    os::CloseHandle(file);
    return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// The whole surface, or the rectangle when it lies inside it (false when it does not).
bool RectInside(const RECT* rect, uint32_t width, uint32_t height, RECT& out)
{
    // Set before the tests, so a null rectangle means the whole surface. After a refusal `out`
    // still holds the whole surface, so callers must look at the result first.
    out = RECT{0, 0, (int32_t)width, (int32_t)height};
    if (!rect)
        return true;
    // Right and bottom are exclusive: on a width of 64, left 0 and right 64 pass while right 65 is
    // refused. Empty and inverted rectangles are refused too. The sign tests come first, so right
    // and bottom are known to be positive when they are cast to unsigned.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        (uint32_t)rect->right > width || (uint32_t)rect->bottom > height)
        return false;
    out = *rect;
    return true;
}

uint32_t RectWidth(const RECT& r) { return (uint32_t)(r.right - r.left); }
uint32_t RectHeight(const RECT& r) { return (uint32_t)(r.bottom - r.top); }
bool IsWhole(const RECT& r, uint32_t width, uint32_t height)
{
    return r.left == 0 && r.top == 0 && RectWidth(r) == width && RectHeight(r) == height;
}

// Expects a rectangle that RectInside has accepted, since the row copies check no bounds. A
// rectangle that covers everything returns a plain copy of the image.
ImageBGRA Crop(const ImageBGRA& image, const RECT& r)
{
    if (r.left == 0 && r.top == 0 && RectWidth(r) == image.width && RectHeight(r) == image.height)
        return image;
    ImageBGRA out = MakeImage(RectWidth(r), RectHeight(r));
    out.hasAlpha = image.hasAlpha;
    // Each source row starts at (top + y) * width + left texels of four bytes. For left 2, top 1
    // in an image 8 wide, the first row starts at (8 + 2) * 4 = byte 40.
    for (uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.texels.data() + (size_t)y * out.width * 4,
                    image.texels.data() + ((size_t)(r.top + y) * image.width + r.left) * 4, (size_t)out.width * 4);
    return out;
}

// The inverse of Crop. The part must have exactly the rectangle's size and the rectangle must lie
// inside the image; LoadLevel sees to both by checking the rectangle and resampling the part to
// it.
void Paste(ImageBGRA& image, const ImageBGRA& part, const RECT& r)
{
    for (uint32_t y = 0; y < part.height; ++y)
        std::memcpy(image.texels.data() + ((size_t)(r.top + y) * image.width + r.left) * 4,
                    part.texels.data() + (size_t)y * part.width * 4, (size_t)part.width * 4);
}

// The rectangle of a level as colours; false for a format that does not convert.
bool ReadRect(const Level& level, const RECT& r, ImageBGRA& out)
{
    // A block format cannot be read from the middle of a block, so the whole level is decoded and
    // the rectangle cut out afterwards.
    if (IsBlockFormat(level.format)) {
        if (IsWhole(r, level.width, level.height))  // decoded straight into place, not copied after
            return ReadTexels(level.format, level.bits, level.pitch, level.width, level.height, out);
        ImageBGRA whole;
        if (!ReadTexels(level.format, level.bits, level.pitch, level.width, level.height, whole))
            return false;
        out = Crop(whole, r);
        return true;
    }
    // A zero here marks a format that does not convert, and the return below then stops before
    // ReadTexels is called.
    const uint32_t bytes = CanConvert(level.format) ? FindFormat(level.format)->bytes : 0;
    // The start moves to the rectangle's first texel while the pitch stays the level's, so each
    // step down skips the texels outside. With 4 bytes per texel, pitch 256, left 2 and top 1,
    // reading starts at byte 264.
    return bytes && ReadTexels(level.format, level.bits + (uint64_t)r.top * level.pitch + (uint64_t)r.left * bytes,
                               level.pitch, RectWidth(r), RectHeight(r), out);
}

// Turns texels equal to the key into transparent black. A key of 0 means no key.
void ApplyColorKey(ImageBGRA& image, D3DCOLOR key)
{
    if (key == 0)
        return;
    // The key is laid out in the image's byte order B, G, R, A: 0xFFFF00FF becomes FF 00 FF FF.
    // Alpha takes part in the comparison, so the same magenta with alpha 0x80 is left as it is.
    const uint8_t k[4] = {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)(key >> 16), (uint8_t)(key >> 24)};
    for (size_t i = 0; i < image.texels.size(); i += 4)
        if (std::memcmp(&image.texels[i], k, 4) == 0)
            std::memset(&image.texels[i], 0, 4);
}

// A surface's bytes while it is locked.
class SurfaceLock {
public:
    // Locks the whole surface at once. A constructor cannot return the outcome, so it is kept, and
    // callers must check Result() before they use View, Bits or Pitch.
    explicit SurfaceLock(IDirect3DSurface9* surface) : mSurface(surface)
    {
        mResult = surface->LockRect(&mLocked, nullptr, 0);
    }
    // Unlocks on every way out of the caller's scope, but not when the lock was refused, so the
    // calls stay paired.
    ~SurfaceLock()
    {
        if (SUCCEEDED(mResult))
            mSurface->UnlockRect();
    }
    // A copy would unlock the same surface a second time.
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    HRESULT Result() const { return mResult; }
    // The Level points at the locked memory and is good only as long as this object lives.
    Level View() const
    {
        return {mSurface->Format(), (const uint8_t*)mLocked.pBits, (uint64_t)mLocked.Pitch, mSurface->Width(),
                mSurface->Height()};
    }
    uint8_t* Bits() const { return (uint8_t*)mLocked.pBits; }
    uint64_t Pitch() const { return (uint64_t)mLocked.Pitch; }

private:
    // No reference is taken, so the surface must outlive the lock.
    IDirect3DSurface9* mSurface;
    D3DLOCKED_RECT mLocked;
    HRESULT mResult;
};

// Copies the surface's bytes out (a surface may be the destination too, or alias it).
HRESULT CopySurface(IDirect3DSurface9* surface, std::vector<uint8_t>& bytes, Level& level)
{
    // The lock ends when this function returns. LoadLevel can therefore lock the same surface as
    // its destination afterwards and read from the copy.
    SurfaceLock lock(surface);
    if (FAILED(lock.Result()))
        return lock.Result();
    level = lock.View();
    // Counted in rows of blocks for block formats: a 64 x 64 DXT1 surface gives 16 rows of 128
    // bytes.
    const uint32_t rows = PitchRows(level.format, level.height);
    const uint64_t row = RowPitch(level.format, level.width);
    bytes.resize((size_t)(row * rows));
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(bytes.data() + y * row, level.bits + y * level.pitch, (size_t)row);
    // The level now describes the packed copy instead of the locked memory. The caller must keep
    // `bytes` alive and unchanged in size while it uses the level.
    level.bits = bytes.data();
    level.pitch = row;
    return D3D_OK;
}

// The heart of every load: a rectangle of a level into a rectangle of a surface, converted and
// scaled. The bump formats copy bytes, into their own format at the same size only.
HRESULT LoadLevel(IDirect3DSurface9* dest, const RECT* destRect, const Level& source, const RECT* sourceRect,
                  DWORD filter, D3DCOLOR colorKey)
{
    if (!dest)
        return D3DERR_INVALIDCALL;
    RECT sr, dr;
    if (!RectInside(sourceRect, source.width, source.height, sr) ||
        !RectInside(destRect, dest->Width(), dest->Height(), dr))
        return D3DERR_INVALIDCALL;
    // Triangle is the kind used when the caller leaves the filter at its default; 0 stands for a
    // filter value that is refused.
    const uint32_t kind = FilterKind(filter, D3DX_FILTER_TRIANGLE);
    if (kind == 0)
        return D3DERR_INVALIDCALL;
    const D3DFORMAT destFormat = dest->Format();
    // Held until return, so the source texels must not depend on locking this same surface again.
    SurfaceLock lock(dest);
    if (FAILED(lock.Result()))
        return lock.Result();
    // The same format at the same size copies bytes, so nothing is lost to a conversion (DXT
    // blocks only whole surface to whole surface). The bump formats only copy.
    const bool sameSize = RectWidth(sr) == RectWidth(dr) && RectHeight(sr) == RectHeight(dr);
    const bool whole = IsWhole(sr, source.width, source.height) && IsWhole(dr, dest->Width(), dest->Height());
    // A colour key forces the slower path, because keyed texels must be found and changed. A
    // format that does not convert still copies here and the key has no effect on it.
    if (source.format == destFormat && sameSize && (colorKey == 0 || !CanConvert(destFormat)) &&
        (!IsBlockFormat(destFormat) || whole)) {
        const uint32_t bytes = FindFormat(destFormat)->bytes;
        // For block formats the copy runs over rows of blocks. Both rectangles are whole in that
        // case, so their left and top are 0 and the offsets below fall away.
        const uint32_t rows = IsBlockFormat(destFormat) ? PitchRows(destFormat, source.height) : RectHeight(sr);
        const uint64_t span = IsBlockFormat(destFormat) ? RowPitch(destFormat, source.width) : (uint64_t)RectWidth(sr) * bytes;
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(lock.Bits() + (uint64_t)(dr.top + y) * lock.Pitch() + (uint64_t)dr.left * bytes,
                        source.bits + (uint64_t)(sr.top + y) * source.pitch + (uint64_t)sr.left * bytes, (size_t)span);
        return D3D_OK;
    }
    // A format that does not convert arrives here when the formats or the sizes differ, and there
    // is no other way to fill the destination.
    if (!CanConvert(source.format) || !CanConvert(destFormat))
        return D3DERR_INVALIDCALL;
    ImageBGRA part;
    // The key is applied before scaling. After it, blending would have mixed the key colour into
    // neighbouring texels, which would no longer match it exactly.
    ReadRect(source, sr, part);
    ApplyColorKey(part, colorKey);
    // At the same size every filter copies exactly: only a change of size resamples.
    if (RectWidth(sr) != RectWidth(dr) || RectHeight(sr) != RectHeight(dr))
        part = Resample(part, RectWidth(dr), RectHeight(dr), kind);
    // Nothing of the old contents survives here, so even a block format can be encoded straight
    // from the part without decoding the surface first.
    if (IsWhole(dr, dest->Width(), dest->Height())) {
        WriteTexels(part, destFormat, lock.Bits(), lock.Pitch(), GetDxtEncoder());
    } else if (IsBlockFormat(destFormat)) {
        // Blocks are rewritten whole: the texels around the rectangle are decoded and kept.
        const Level all = lock.View();
        ImageBGRA image;
        ReadTexels(destFormat, all.bits, all.pitch, all.width, all.height, image);
        Paste(image, part, dr);
        WriteTexels(image, destFormat, lock.Bits(), lock.Pitch(), GetDxtEncoder());
    } else {
        // Formats that are not made of blocks can be written in place: start at the rectangle's
        // first texel and keep the surface's pitch, and the texels around it stay untouched.
        const uint32_t bytes = FindFormat(destFormat)->bytes;
        WriteTexels(part, destFormat, lock.Bits() + (uint64_t)dr.top * lock.Pitch() + (uint64_t)dr.left * bytes,
                    lock.Pitch(), GetDxtEncoder());
    }
    return D3D_OK;
}

// Null rectangles make LoadLevel use the whole level on both sides, so a source of another size is
// scaled to fit.
HRESULT LoadTextureLevel(IDirect3DTexture9* texture, uint32_t index, const Level& source, DWORD filter,
                         D3DCOLOR colorKey)
{
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(index, &surface);
    if (FAILED(hr))
        return hr;
    hr = LoadLevel(surface, nullptr, source, nullptr, filter, colorKey);
    // GetSurfaceLevel gave a reference, which is returned whether or not the load worked.
    surface->Release();
    return hr;
}

// Levels below `from` made one from the other with a filter kind. The colours of each level are
// carried to the next, so quantisation (DXT, 16-bit) does not add up along the chain.
HRESULT FilterLevels(IDirect3DTexture9* texture, uint32_t from, uint32_t kind)
{
    const uint32_t count = texture->GetLevelCount();
    // Tested before the format, so a texture with nothing below `from` succeeds even when its
    // format does not convert.
    if (from + 1 >= count)
        return D3D_OK;
    const D3DFORMAT format = texture->Format();
    if (!CanConvert(format))
        return D3DERR_INVALIDCALL;
    ImageBGRA image;
    {
        D3DLOCKED_RECT locked;
        HRESULT hr = texture->LockRect(from, &locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        // The one place where texels are read back; every level below is computed from `image` in
        // memory.
        ReadTexels(format, (const uint8_t*)locked.pBits, (uint64_t)locked.Pitch, texture->LevelWidth(from),
                   texture->LevelHeight(from), image);
        texture->UnlockRect(from);
    }
    // From level 0 of an 8 x 8 texture this makes 4 x 4, 2 x 2 and 1 x 1 in turn. If a lock fails
    // midway, the levels already written keep their new texels.
    for (uint32_t i = from + 1; i < count; ++i) {
        image = Resample(image, texture->LevelWidth(i), texture->LevelHeight(i), kind);
        D3DLOCKED_RECT locked;
        HRESULT hr = texture->LockRect(i, &locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        WriteTexels(image, format, (uint8_t*)locked.pBits, (uint64_t)locked.Pitch, GetDxtEncoder());
        texture->UnlockRect(i);
    }
    return D3D_OK;
}

// Gives 512 for 300, 256 for 256 and 1 for 0. The loop stops at 2^31, because one more shift would
// make p zero and the loop would not end.
uint32_t RoundUpPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < (1u << 31))
        p <<= 1;
    return p;
}

// With both sides left to default, a 300 x 200 picture gets a 512 x 256 texture;
// D3DX_DEFAULT_NONPOW2 or D3DX_FROM_FILE keeps 300 x 200. Another number is taken as it is, so 100
// stays 100.
UINT ResolveSide(UINT asked, UINT image)
{
    if (asked == 0 || asked == D3DX_DEFAULT)
        return RoundUpPow2(image);
    if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE)
        return image;
    return asked;
}

// Null for a null pointer and for a base texture of another kind, so callers need a single test.
IDirect3DTexture9* AsTexture(IDirect3DBaseTexture9* base) { return dynamic_cast<IDirect3DTexture9*>(base); }

// The swap chain's surfaces belong to the device.
bool IsSwapChainSurface(IDirect3DSurface9* surface)
{
    // Both conditions count: a render target the device does not own keeps its alpha when it is
    // saved.
    return surface->IsDeviceOwned() && (surface->Usage() & D3DUSAGE_RENDERTARGET);
}

// Takes the bytes by value so that callers can move a finished file in. The buffer goes to the
// caller, who releases it.
HRESULT Answer(std::vector<uint8_t> bytes, LPD3DXBUFFER* destBuffer)
{
    *destBuffer = ID3DXBuffer::Make(std::move(bytes));
    return D3D_OK;
}
} // namespace

// Refers to the calling thread's own string, which the next load on that thread clears or
// replaces; copy it to keep it. It is empty when the last read did not fail on size.
const std::string& D3DXGetLastImageRefusal() { return tImageRefusal; }

D3DFORMAT ChooseTextureFormat(D3DFORMAT format)
{
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
        format = D3DFMT_A8R8G8B8;
    const std::set<DWORD>& offered = GetMachine().textureFormats;
    if (offered.count(format))
        return format;
    // A format that does not convert gets no substitute, since its texels could not be turned into
    // another format.
    if (!CanConvert(format))
        return D3DFMT_UNKNOWN;
    const D3DFORMAT nearest = HasAlpha(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (offered.count(nearest))
        return nearest;
    // Helps formats without alpha when X8R8G8B8 is missing. For a format with alpha the same test
    // has just failed, so the answer is D3DFMT_UNKNOWN.
    return offered.count(D3DFMT_A8R8G8B8) ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return D3DERR_INVALIDCALL;
    const UINT full = FullChainLevels(width, height);
    // 0 and D3DX_DEFAULT ask for the full chain, and larger requests are cut to it: a 256 x 64
    // texture has 9 levels, so asking for 20 gives 9.
    const UINT levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? full : std::min(mipLevels, full);
    const D3DFORMAT chosen = ChooseTextureFormat(format);
    if (chosen == D3DFMT_UNKNOWN)
        return D3DERR_NOTAVAILABLE;
    return device->CreateTexture(width, height, levels, usage, chosen, pool, texture, nullptr);
}

// Checks the arguments, decodes, creates the texture, loads the file's levels and filters the
// rest. The caller's pointer is null until all of that has worked, and the palette argument is
// ignored.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT dataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* sourceInfo, PALETTEENTRY*, IDirect3DTexture9** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Both filters are checked before the file is decoded, so a bad value costs no decoding and
    // creates no texture.
    const uint32_t mipKind = FilterKind(mipFilter, D3DX_FILTER_BOX);
    if (!device || FilterKind(filter, D3DX_FILTER_TRIANGLE) == 0 || mipKind == 0)
        return D3DERR_INVALIDCALL;
    // The texture takes the picture's sides rounded up to powers of two where no side is asked:
    // the picture's limit counts those texels.
    ImageLimit limit;
    // These two conditions must stay the same as the first case of ResolveSide, otherwise the
    // limit would count a different texture from the one created.
    limit.roundWidth = width == 0 || width == D3DX_DEFAULT;
    limit.roundHeight = height == 0 || height == D3DX_DEFAULT;
    Source source;
    HRESULT hr = ReadSource(data, dataSize, source, false, limit);
    if (FAILED(hr))
        return hr;
    const UINT w = ResolveSide(width, source.info.Width), h = ResolveSide(height, source.info.Height);
    // D3DX_FROM_FILE takes the file's own count, which is 1 for everything but DDS. Other values
    // pass on, and D3DXCreateTexture reads 0 as the full chain.
    const UINT levels = mipLevels == D3DX_FROM_FILE ? source.info.MipLevels : mipLevels;
    IDirect3DTexture9* made = nullptr;
    hr = D3DXCreateTexture(device, w, h, levels, usage,
                           format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE ? source.info.Format : format, pool,
                           &made);
    if (FAILED(hr))
        return hr;
    // Level 0 from the image, then each level the file holds at the texture's size; the rest
    // is made with the mip filter.
    uint32_t loaded = 0;
    hr = LoadTextureLevel(made, 0, source.LevelAt(0), filter, colorKey);
    // `loaded` ends as the number of levels filled, so filtering starts from loaded - 1. A file
    // with 4 of 9 levels ends at 4, and levels 4 to 8 are made from level 3. A 256 x 256 file put
    // into a 128 x 128 texture stops at 1, because its level 1 is 128 wide and the texture's is
    // 64; all lower levels then come from the scaled level 0.
    for (loaded = 1; SUCCEEDED(hr) && loaded < made->GetLevelCount() && loaded < source.info.MipLevels; ++loaded) {
        const Level level = source.LevelAt(loaded);
        if (level.width != made->LevelWidth(loaded) || level.height != made->LevelHeight(loaded))
            break;
        hr = LoadTextureLevel(made, loaded, level, filter, colorKey);
    }
    // Formats the filters cannot read keep the levels the file did not give at zero.
    if (SUCCEEDED(hr) && mipKind != D3DX_FILTER_NONE && CanConvert(made->Format()))
        hr = FilterLevels(made, loaded - 1, mipKind);
    // The half-filled texture is released here, so the caller has nothing to clean up after a
    // failure.
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    if (sourceInfo)
        *sourceInfo = source.info;
    *texture = made;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* sourceFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture)
{
    // Done here as well because a failed file read returns before the in-memory function can reset
    // the pointer.
    if (texture)
        *texture = nullptr;
    // A file that cannot be read does not reach ReadSource, so the old text has to be cleared
    // here.
    tImageRefusal.clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(sourceFile, bytes))
        return D3DERR_NOTFOUND;
    // `bytes` lives until this call returns, which the Source inside needs because it points into
    // the data of a DDS file.
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), (UINT)bytes.size(), width, height, mipLevels,
                                               usage, format, pool, filter, mipFilter, colorKey, sourceInfo, palette,
                                               texture);
}

// A null `sourceInfo` is allowed and turns the call into a check that the file can be read.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT dataSize, D3DXIMAGE_INFO* sourceInfo)
{
    Source source;
    const HRESULT hr = ReadSource(data, dataSize, source, true);
    if (SUCCEEDED(hr) && sourceInfo)
        *sourceInfo = source.info;
    return hr;
}

// Gives the info of a DDS file from its first bytes, with `dataSize` stating the size of the
// entire file. Other kinds of picture are refused, as their info comes from decoding them.
HRESULT D3DXGetImageInfoFromFileHead(const void* head, UINT headSize, UINT dataSize, D3DXIMAGE_INFO* sourceInfo,
                                     UINT* levelsOffset)
{
    tImageRefusal.clear();
    DdsImage dds;
    if (!head || !ReadDdsHeader(head, headSize, dataSize, dds, nullptr))
        return D3DERR_INVALIDCALL;
    if (sourceInfo) {
        *sourceInfo = D3DXIMAGE_INFO();
        sourceInfo->Width = dds.width;
        sourceInfo->Height = dds.height;
        sourceInfo->MipLevels = (UINT)dds.levels.size();
        sourceInfo->Format = dds.format;
        sourceInfo->ImageFileFormat = D3DXIFF_DDS;
        sourceInfo->Depth = 1;
        sourceInfo->ResourceType = D3DRTYPE_TEXTURE;
    }
    // The level bytes start right after the header, the same place ReadSource uses as the base for
    // LevelAt.
    if (levelsOffset)
        *levelsOffset = (UINT)kDdsHeaderBytes;
    return D3D_OK;
}

// Loads level 0 and ignores lower levels in a DDS file. `sourceInfo` describes the whole picture,
// not the source rectangle, and is written after the load has succeeded.
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
                                        const void* data, UINT dataSize, const RECT* sourceRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo)
{
    if (!destSurface)
        return D3DERR_INVALIDCALL;
    Source source;
    HRESULT hr = ReadSource(data, dataSize, source, false);
    if (FAILED(hr))
        return hr;
    hr = LoadLevel(destSurface, destRect, source.LevelAt(0), sourceRect, filter, colorKey);
    if (SUCCEEDED(hr) && sourceInfo)
        *sourceInfo = source.info;
    return hr;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface9* sourceSurface, const PALETTEENTRY*, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colorKey)
{
    if (!destSurface || !sourceSurface)
        return D3DERR_INVALIDCALL;
    // The source is copied out and unlocked before the destination is locked, so one surface can
    // serve as both, even with overlapping rectangles.
    std::vector<uint8_t> bytes;
    Level source;
    const HRESULT hr = CopySurface(sourceSurface, bytes, source);
    if (FAILED(hr))
        return hr;
    return LoadLevel(destSurface, destRect, source, sourceRect, filter, colorKey);
}

HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* base, const PALETTEENTRY*, UINT sourceLevel, DWORD filter)
{
    IDirect3DTexture9* texture = AsTexture(base);
    if (!texture)
        return D3DERR_INVALIDCALL;
    // The default source is the top level. With source level 2, levels 0 to 2 stay as they are and
    // those from 3 down are made again.
    if (sourceLevel == D3DX_DEFAULT)
        sourceLevel = 0;
    const uint32_t kind = FilterKind(filter, D3DX_FILTER_BOX);
    if (kind == 0 || sourceLevel >= texture->GetLevelCount())
        return D3DERR_INVALIDCALL;
    return FilterLevels(texture, sourceLevel, kind);
}

HRESULT D3DXSaveSurfaceToFileInMemory(LPD3DXBUFFER* destBuffer, D3DXIMAGE_FILEFORMAT destFormat,
                                      IDirect3DSurface9* sourceSurface, const PALETTEENTRY*, const RECT* sourceRect)
{
    if (!destBuffer)
        return D3DERR_INVALIDCALL;
    *destBuffer = nullptr;
    if (!sourceSurface)
        return D3DERR_INVALIDCALL;
    // All that follows works on this copy, so the surface is not locked while the file is encoded.
    std::vector<uint8_t> bytes;
    Level level;
    HRESULT hr = CopySurface(sourceSurface, bytes, level);
    if (FAILED(hr))
        return hr;
    RECT r;
    if (!RectInside(sourceRect, level.width, level.height, r))
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> file;
    if (destFormat == D3DXIFF_DDS) {
        DdsImage dds;
        dds.format = level.format;
        // What a swap chain shows has no alpha: its bytes are stored under the X format.
        if (IsSwapChainSurface(sourceSurface)) {
            if (level.format == D3DFMT_A8R8G8B8)
                dds.format = D3DFMT_X8R8G8B8;
            else if (level.format == D3DFMT_A1R5G5B5)
                dds.format = D3DFMT_X1R5G5B5;
        }
        dds.width = RectWidth(r);
        dds.height = RectHeight(r);
        dds.levels.resize(1);
        std::vector<uint8_t>& out = dds.levels[0];
        // Sized by the surface's own format. The X formats set above have the same texel size as
        // their A counterparts, so the layout agrees with the header.
        out.resize((size_t)ImageBytes(level.format, dds.width, dds.height));
        if (!IsBlockFormat(level.format)) {
            const uint64_t row = RowPitch(level.format, dds.width);
            const uint32_t bytesPerTexel = FindFormat(level.format)->bytes;
            for (uint32_t y = 0; y < dds.height; ++y)
                std::memcpy(out.data() + y * row, level.bits + (uint64_t)(r.top + y) * level.pitch +
                                                      (uint64_t)r.left * bytesPerTexel, (size_t)row);
        } else if (dds.width == level.width && dds.height == level.height) {
            // CopySurface already packed the rows of blocks, so the blocks go into the file as
            // they are, without the loss of encoding them again.
            out = bytes;
        } else {
            // A part of a block surface need not start on a block edge, so it is decoded, cut out
            // and encoded anew as an image of its own size.
            ImageBGRA part;
            ReadRect(level, r, part);
            WriteTexels(part, level.format, out.data(), RowPitch(level.format, dds.width), GetDxtEncoder());
        }
        if (!WriteDds(dds, file))
            return D3DERR_INVALIDCALL;
        return Answer(std::move(file), destBuffer);
    }
    ImageBGRA image;
    // This is where formats that do not convert are refused for picture files; as DDS their bytes
    // can still be saved.
    if (!ReadRect(level, r, image))
        return D3DERR_INVALIDCALL;
    // Alpha is kept only where the format has it and the surface is not the swap chain's, matching
    // the X formats chosen for DDS.
    const bool keepAlpha = HasAlpha(level.format) && !IsSwapChainSurface(sourceSurface);
    if (!WriteImageFile(image, destFormat, keepAlpha, file))
        return D3DERR_INVALIDCALL;
    return Answer(std::move(file), destBuffer);
}

HRESULT D3DXSaveTextureToFileInMemory(LPD3DXBUFFER* destBuffer, D3DXIMAGE_FILEFORMAT destFormat,
                                      IDirect3DBaseTexture9* sourceTexture, const PALETTEENTRY* sourcePalette)
{
    if (!destBuffer)
        return D3DERR_INVALIDCALL;
    *destBuffer = nullptr;
    IDirect3DTexture9* texture = AsTexture(sourceTexture);
    if (!texture)
        return D3DERR_INVALIDCALL;
    // For every format but DDS, level 0 alone is saved, through the surface function.
    if (destFormat != D3DXIFF_DDS) {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = texture->GetSurfaceLevel(0, &surface);
        if (FAILED(hr))
            return hr;
        hr = D3DXSaveSurfaceToFileInMemory(destBuffer, destFormat, surface, sourcePalette, nullptr);
        surface->Release();
        return hr;
    }
    DdsImage dds;
    dds.format = texture->Format();
    dds.width = texture->LevelWidth(0);
    dds.height = texture->LevelHeight(0);
    dds.levels.resize(texture->GetLevelCount());
    // CopySurface fills each level's vector directly, since its packed rows are the layout that
    // LevelAt expects when reading. The Level it also returns is not needed.
    for (uint32_t i = 0; i < dds.levels.size(); ++i) {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = texture->GetSurfaceLevel(i, &surface);
        if (FAILED(hr))
            return hr;
        Level level;
        hr = CopySurface(surface, dds.levels[i], level);
        // Released before the result is tested, so a failed copy does not leak the reference.
        surface->Release();
        if (FAILED(hr))
            return hr;
    }
    std::vector<uint8_t> file;
    if (!WriteDds(dds, file))
        return D3DERR_INVALIDCALL;
    return Answer(std::move(file), destBuffer);
}

// The file is built in memory first, so a texture that cannot be saved leaves an existing file at
// this path untouched. A null path is noticed only when writing starts.
HRESULT D3DXSaveTextureToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat,
                               IDirect3DBaseTexture9* sourceTexture, const PALETTEENTRY* sourcePalette)
{
    LPD3DXBUFFER buffer = nullptr;
    HRESULT hr = D3DXSaveTextureToFileInMemory(&buffer, destFormat, sourceTexture, sourcePalette);
    if (FAILED(hr))
        return hr;
    hr = WriteWholeFile(destFile, buffer);
    buffer->Release();
    return hr;
}

// Works like D3DXSaveTextureToFileA for one surface, or for a rectangle of it; a null rectangle
// saves it whole.
HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat,
                               IDirect3DSurface9* sourceSurface, const PALETTEENTRY* sourcePalette,
                               const RECT* sourceRect)
{
    LPD3DXBUFFER buffer = nullptr;
    HRESULT hr = D3DXSaveSurfaceToFileInMemory(&buffer, destFormat, sourceSurface, sourcePalette, sourceRect);
    if (FAILED(hr))
        return hr;
    hr = WriteWholeFile(destFile, buffer);
    buffer->Release();
    return hr;
}

} // namespace os::d3dx
