/*
 * Implements the resources of the device and the memory behind them. The Make functions check
 * their arguments and return null instead of a half-made object; image bytes are not allocated
 * there but on the first call of Memory::Data, which a lock makes. A lock checks its range, hands
 * out a pointer into those bytes and sets a flag that the matching unlock clears. A texture keeps
 * one Memory for each level and shares it with the surfaces made from that level, so both see the
 * same bytes. Shader programs are looked up through one process-wide resolver, which has to be
 * installed first.
 */
#include "platform/d3d/D3DResources.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/d3d/D3DFormats.h"

namespace os::d3d {

namespace {

// Locks a rectangle of an image held with the format's pitch.
HRESULT LockImage(uint8_t* bits, uint32_t width, uint32_t height, D3DFORMAT format, const RECT* rect,
                  D3DLOCKED_RECT* locked)
{
    // The callers pass Data() as an argument, so the bytes are already allocated by the time a bad
    // rectangle or a null result is refused here.
    if (!locked)
        return D3DERR_INVALIDCALL;
    const uint64_t pitch = RowPitch(format, width);
    uint64_t offset = 0;
    if (rect) {
        // The signs are tested first, because the casts to unsigned below are only meaningful for
        // values that are not negative. Empty and reversed rectangles are refused too.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            (uint32_t)rect->right > width || (uint32_t)rect->bottom > height)
            return D3DERR_INVALIDCALL;
        const FormatInfo* f = FindFormat(format);
        if (f->block) {
            if (rect->left % 4 != 0 || rect->top % 4 != 0)
                return D3DERR_INVALIDCALL;
            // For block formats the pitch spans a row of 4x4 blocks and f->bytes is the size of
            // one block. A rectangle at left 8, top 4 therefore starts one pitch and two blocks
            // into the image.
            offset = (uint64_t)(rect->top / 4) * pitch + (uint64_t)(rect->left / 4) * f->bytes;
        } else {
            offset = (uint64_t)rect->top * pitch + (uint64_t)rect->left * f->bytes;
        }
    }
    // The pitch is that of the whole image even for a rectangle, so a caller steps from row to row
    // by Pitch and not by the width it locked.
    locked->Pitch = (int32_t)pitch;
    locked->pBits = bits + offset;
    return D3D_OK;
}

// Surface, texture and buffer locks all ask here before looking at their arguments or lock state,
// so an injected failure wins over their own refusals and changes no flag.
bool InjectedLockFailure(HRESULT* code) { return TakeInjectedFailure(Op::Lock, code); }

} // namespace

// ---- Memory -------------------------------------------------------------------------------------

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_D3D_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
// The test is nested because a preprocessor without __has_feature could not parse the call, even
// behind a defined() that is false.
#define QV_D3D_SANITIZED 1
#endif
#endif

#if defined(__linux__) && !defined(QV_D3D_SANITIZED)
#define QV_D3D_HUGE_PAGES 1
// Images drawn into frame after frame of 2 MB and more get an anonymous mapping of their own,
// 2 MB-aligned, rounded up to whole 2 MB and hinted for huge pages, so that a pass over the image
// misses the translation cache once per 2 MB rather than once per row. Fresh mappings come zeroed
// and untouched like calloc's. Only those images: a texture loaded once would pay for mapping,
// faulting and compacting its pages on every load, where the allocator reuses freed memory.
// Sanitized builds keep the allocator, which checks bounds.
constexpr size_t kHugePage = size_t(2) << 20;

// Rounds up to whole huge pages: 5 MB becomes 6 MB, while 4 MB stays 4 MB. The mask works because
// kHugePage is a power of two.
size_t HugeLength(size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

// Sizes past half the address space keep the allocator (which refuses them) rather than wrap.
bool FitsHugeMapping(size_t size) { return size >= kHugePage && size <= (SIZE_MAX >> 1); }

// Returns a zeroed, 2 MB-aligned span of HugeLength(size) bytes, or null when the mapping fails.
// It has to be released with munmap over that same length, never with free.
uint8_t* MapHuge(size_t size)
{
    const size_t length = HugeLength(size);
    // mmap promises only ordinary page alignment, so one more huge page is asked for to leave room
    // for an aligned span wherever the mapping starts.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = (uintptr_t)raw;
    // With a start at 3 MB and a length of 4 MB the mapping covers 3 to 9 MB. The aligned span is
    // 4 to 8 MB, and the pieces 3 to 4 and 8 to 9 are given back.
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
    // Give back the slack before and after the aligned span.
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = start + length + kHugePage;
    if (end > aligned + length)
        munmap((void*)(aligned + length), end - (aligned + length));
    // The result is not looked at, because this is only a hint: if it is refused, the mapping
    // still works with ordinary pages.
    madvise((void*)aligned, length, MADV_HUGEPAGE);
    return (uint8_t*)aligned;
}
#endif

} // namespace

Memory::~Memory()
{
#if defined(QV_D3D_HUGE_PAGES)
    // The release must match the way Data() got the bytes. HugeLength(mSize) gives the mapped
    // length again, which holds only as long as mSize has not changed since.
    if (mbMapped) {
        munmap(mBytes, HugeLength(mSize));
        return;
    }
#endif
    // If Data() was never called mBytes is null, and free accepts that.
    std::free(mBytes);
}

// Allocates the bytes on the first call and returns the same pointer from then on. If a texel was
// set beforehand, the new memory is filled with it. Throws std::bad_alloc when no memory can be
// had, so it does not return null.
uint8_t* Memory::Data() const
{
    if (mBytes)
        return mBytes;
#if defined(QV_D3D_HUGE_PAGES)
    if (mbDrawnInto && FitsHugeMapping(mSize)) {
        mBytes = MapHuge(mSize);
        // When the mapping fails, mBytes stays null and the allocator below takes over; mbMapped
        // then stays false so that the destructor uses free.
        mbMapped = mBytes != nullptr;
    }
#endif
    // calloc: fresh pages come zeroed from the system, untouched until written.
    if (!mBytes)
        mBytes = (uint8_t*)std::calloc(mSize == 0 ? 1 : mSize, 1);
    if (!mBytes)
        throw std::bad_alloc();
    // A texel of zeros, or none set, needs no fill. Skipping it leaves the fresh pages untouched.
    bool zero = true;
    for (uint32_t i = 0; i < mTexelBytes; ++i)
        zero = zero && mTexel[i] == 0;
    if (!zero && mSize >= mTexelBytes) {
        // One texel, then the filled part copied onto the rest, doubling each time.
        std::memcpy(mBytes, mTexel, mTexelBytes);
        size_t filled = mTexelBytes;
        while (filled < mSize) {
            // The last copy is cut to what remains: a 4-byte texel in 20 bytes fills 4, 8, 16 and
            // then 20. Each copy starts at a whole number of texels, so the pattern stays in step,
            // and source and target do not overlap.
            const size_t n = filled < mSize - filled ? filled : mSize - filled;
            std::memcpy(mBytes + filled, mBytes, n);
            filled += n;
        }
    }
    return mBytes;
}

// Gives the remembered texel, padded with zeros when more bytes are asked for than were set. It
// does not look at mBytes, so it describes the contents only while nothing has been allocated.
void Memory::Texel(uint8_t* texel, uint32_t bytes) const
{
    for (uint32_t i = 0; i < bytes; ++i)
        texel[i] = i < mTexelBytes ? mTexel[i] : 0;
}

// Records a fill without allocating. It is refused once the bytes exist, because Data() applies
// the texel only when it allocates, and refused when the size is not a whole number of texels.
// False means that nothing changed.
bool Memory::SetTexel(const uint8_t* texel, uint32_t bytes)
{
    if (mBytes || bytes == 0 || bytes > sizeof(mTexel) || mSize % bytes != 0)
        return false;
    std::memcpy(mTexel, texel, bytes);
    mTexelBytes = bytes;
    return true;
}

// ---- Surfaces -----------------------------------------------------------------------------------

IDirect3DSurface9::IDirect3DSurface9(uint32_t width, uint32_t height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                     std::shared_ptr<Memory> memory, uint64_t bytes, IDirect3DTexture9* container)
    : Object(ObjectKind::Surface, pool, bytes), mWidth(width), mHeight(height), mFormat(format), mUsage(usage),
      mMemory(std::move(memory)), mContainer(container)
{
    // mContainer is a raw pointer; this reference is what keeps the texture alive until the
    // destructor releases it.
    if (mContainer)
        mContainer->AddRef();
}

IDirect3DSurface9::~IDirect3DSurface9()
{
    // This may destroy the texture. The level's bytes outlive it all the same, because mMemory is
    // a shared pointer that is dropped after this body.
    if (mContainer)
        mContainer->Release();
}

// The sides are limited to 16384 before any size is computed. The new Memory holds no bytes yet,
// only its size and whether it will be drawn into.
IDirect3DSurface9* IDirect3DSurface9::Make(uint32_t width, uint32_t height, D3DFORMAT format, DWORD usage, D3DPOOL pool)
{
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !IsKnownFormat(format))
        return nullptr;
    const uint64_t bytes = ImageBytes(format, width, height);
    // Render targets and depth-stencils are marked as drawn into, which lets Data() give large
    // ones a huge-page mapping.
    const bool drawnInto = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
    return new IDirect3DSurface9(width, height, format, usage, pool,
                                 std::make_shared<Memory>((size_t)bytes, drawnInto), bytes, nullptr);
}

// The level must exist: the texture's accessors index their list unchecked, and GetSurfaceLevel
// tests the level before it calls this.
IDirect3DSurface9* IDirect3DSurface9::MakeLevel(IDirect3DTexture9* container, uint32_t level)
{
    // The level's bytes are counted once, by the texture.
    return new IDirect3DSurface9(container->LevelWidth(level), container->LevelHeight(level), container->Format(),
                                 container->Usage(), container->GetPool(), container->LevelMemory(level), 0,
                                 container);
}

uint64_t IDirect3DSurface9::Pitch() const { return RowPitch(mFormat, mWidth); }

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = mFormat;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = mUsage;
    desc->Pool = GetPool();
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = mWidth;
    desc->Height = mHeight;
    return D3D_OK;
}

// One lock at a time. The flags are ignored, so a read-only or discarding lock acts like any
// other.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    HRESULT code;
    if (InjectedLockFailure(&code))
        return code;
    if (mbLocked)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = LockImage(mMemory->Data(), mWidth, mHeight, mFormat, rect, locked);
    // A refused rectangle leaves the surface unlocked, so the caller can try again without an
    // unlock.
    mbLocked = SUCCEEDED(hr);
    // The caller may write through the pointer from now on, so the change is counted at the lock,
    // whatever the caller then does.
    if (mbLocked)
        mMemory->Touch();
    return hr;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    if (!mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = false;
    return D3D_OK;
}

std::string IDirect3DSurface9::Describe() const
{
    char text[128];
    std::snprintf(text, sizeof(text), "Surface #%u %ux%u fmt %u pool %u refs %u%s", GetId(), mWidth, mHeight,
                  (unsigned)mFormat, (unsigned)GetPool(), GetRefCount(), mContainer ? " (texture level)" : "");
    return text;
}

// ---- Textures -----------------------------------------------------------------------------------

IDirect3DTexture9::IDirect3DTexture9(D3DFORMAT format, DWORD usage, D3DPOOL pool, uint64_t bytes)
    : IDirect3DBaseTexture9(ObjectKind::Texture, pool, bytes), mFormat(format), mUsage(usage)
{
}

IDirect3DTexture9::~IDirect3DTexture9() = default;

// Checks everything, the memory budget included, before the object is made, so a refusal leaves
// nothing to undo.
IDirect3DTexture9* IDirect3DTexture9::Make(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format,
                                           DWORD usage, D3DPOOL pool)
{
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !IsKnownFormat(format))
        return nullptr;
    const uint32_t full = FullChainLevels(width, height);
    // 0 asks for the full chain, and too many levels become 0, which is refused just below. With a
    // full chain of 9, 0 becomes 9, 5 stays 5 and 12 fails.
    if (levels == 0 || levels > full)
        levels = levels == 0 ? full : 0;
    if (levels == 0)
        return nullptr;
    // The sum over all levels is charged to the texture object; surfaces made from its levels are
    // charged 0.
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < levels; ++i)
        bytes += ImageBytes(format, LevelSide(width, i), LevelSide(height, i));
    if (!FitsBudget(bytes))
        return nullptr;
    auto* texture = new IDirect3DTexture9(format, usage, pool, bytes);
    texture->mLevels.reserve(levels);
    for (uint32_t i = 0; i < levels; ++i) {
        Level level;
        level.width = LevelSide(width, i);
        level.height = LevelSide(height, i);
        // Each level has a Memory of its own, so locking one level allocates only that one.
        level.memory = std::make_shared<Memory>((size_t)ImageBytes(format, level.width, level.height),
                                                (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0);
        texture->mLevels.push_back(std::move(level));
    }
    return texture;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const
{
    if (!desc || level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    desc->Format = mFormat;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = mUsage;
    desc->Pool = GetPool();
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = mLevels[level].width;
    desc->Height = mLevels[level].height;
    return D3D_OK;
}

// The lock flag belongs to the level, so different levels can be locked at the same time, but each
// only once.
HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    HRESULT code;
    if (InjectedLockFailure(&code))
        return code;
    if (level >= mLevels.size() || mLevels[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = mLevels[level];
    const HRESULT hr = LockImage(l.memory->Data(), l.width, l.height, mFormat, rect, locked);
    l.locked = SUCCEEDED(hr);
    if (l.locked)
        l.memory->Touch();
    return hr;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    if (level >= mLevels.size() || !mLevels[level].locked)
        return D3DERR_INVALIDCALL;
    mLevels[level].locked = false;
    return D3D_OK;
}

// Each call makes a new surface, so two calls for one level give different pointers onto the same
// bytes.
HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= mLevels.size())
        return D3DERR_INVALIDCALL;
    *surface = IDirect3DSurface9::MakeLevel(this, level);
    return D3D_OK;
}

std::string IDirect3DTexture9::Describe() const
{
    char text[128];
    std::snprintf(text, sizeof(text), "Texture #%u %ux%u fmt %u pool %u refs %u", GetId(),
                  mLevels.empty() ? 0 : mLevels[0].width, mLevels.empty() ? 0 : mLevels[0].height, (unsigned)mFormat,
                  (unsigned)GetPool(), GetRefCount());
    return text;
}

// ---- Buffers ------------------------------------------------------------------------------------

Buffer::Buffer(ObjectKind kind, UINT length, DWORD usage, D3DPOOL pool)
    : Object(kind, pool, length), mMemory(length), mUsage(usage)
{
}

// The constructors do not check the length, so the Make functions of both buffer kinds have to ask
// here first.
bool Buffer::CanMake(UINT length) { return length != 0 && FitsBudget(length); }

HRESULT Buffer::Lock(UINT offset, UINT size, void** data, DWORD)
{
    HRESULT code;
    if (InjectedLockFailure(&code))
        return code;
    if (!data || mbLocked)
        return D3DERR_INVALIDCALL;
    // Only offset 0 with size 0 means the whole buffer. At another offset a size of 0 stays an
    // empty range.
    if (offset == 0 && size == 0)
        size = (UINT)mMemory.Size();
    // Added in 64 bits, since offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
    // pass. In a 100-byte buffer, offset 96 with size 8 ends at 104 and is refused.
    if ((uint64_t)offset + size > mMemory.Size())
        return D3DERR_INVALIDCALL;
    *data = mMemory.Data() + offset;
    mbLocked = true;
    return D3D_OK;
}

HRESULT Buffer::Unlock()
{
    if (!mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = false;
    return D3D_OK;
}

std::string Buffer::Describe() const
{
    char text[96];
    std::snprintf(text, sizeof(text), "%s #%u %zu bytes pool %u refs %u", KindName(GetKind()), GetId(),
                  mMemory.Size(), (unsigned)GetPool(), GetRefCount());
    return text;
}

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Buffer(ObjectKind::VertexBuffer, length, usage, pool), mFVF(fvf)
{
}

IDirect3DVertexBuffer9* IDirect3DVertexBuffer9::Make(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
{
    return CanMake(length) ? new IDirect3DVertexBuffer9(length, usage, fvf, pool) : nullptr;
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_UNKNOWN;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = Usage();
    desc->Pool = GetPool();
    desc->Size = (UINT)Size();
    desc->FVF = mFVF;
    return D3D_OK;
}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Buffer(ObjectKind::IndexBuffer, length, usage, pool), mFormat(format)
{
}

// The format is checked before the length, so only 16-bit and 32-bit index buffers can exist.
IDirect3DIndexBuffer9* IDirect3DIndexBuffer9::Make(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return nullptr;
    return CanMake(length) ? new IDirect3DIndexBuffer9(length, usage, format, pool) : nullptr;
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = mFormat;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = Usage();
    desc->Pool = GetPool();
    desc->Size = (UINT)Size();
    return D3D_OK;
}

// ---- Declarations -------------------------------------------------------------------------------

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(std::vector<D3DVERTEXELEMENT9> elements)
    : Object(ObjectKind::VertexDeclaration, D3DPOOL_DEFAULT, 0), mElements(std::move(elements))
{
}

// Copies the caller's array up to its end marker, so the array need not outlive the call. A list
// holding nothing but the marker is accepted.
IDirect3DVertexDeclaration9* IDirect3DVertexDeclaration9::Make(const D3DVERTEXELEMENT9* elements)
{
    if (!elements)
        return nullptr;
    // At most 64 elements before the end marker; each in a stream below 16 with a known type.
    std::vector<D3DVERTEXELEMENT9> list;
    // Runs to 64 inclusive, so that the marker can follow 64 elements. Reading stops at the marker
    // or at the first bad element.
    for (int i = 0; i <= 64; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        list.push_back(e);
        // The marker is recognised by its stream number and must also have the unused type. It is
        // already in the list at this point, so the stored count includes it.
        if (e.Stream == 0xFF)
            return e.Type == D3DDECLTYPE_UNUSED ? new IDirect3DVertexDeclaration9(std::move(list)) : nullptr;
        if (e.Stream >= 16 || e.Type >= D3DDECLTYPE_UNUSED)
            return nullptr;
    }
    return nullptr;
}

// The count is output only and is not read as a capacity. The array must have room for the whole
// list, so callers ask for the count first with null elements.
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) const
{
    if (!count)
        return D3DERR_INVALIDCALL;
    if (elements)
        for (size_t i = 0; i < mElements.size(); ++i)
            elements[i] = mElements[i];
    *count = (UINT)mElements.size();
    return D3D_OK;
}

namespace {
// Atomic, so it can be installed on one thread while another resolves a program.
std::atomic<ProgramResolver> gProgramResolver{nullptr};
}

void SetProgramResolver(ProgramResolver resolver) { gProgramResolver.store(resolver); }

const void* ResolveProgram(const DWORD* function, bool pixel)
{
    // Loaded once, so that the pointer tested is also the one called, even if the resolver is
    // replaced in between. Without a resolver, or for null code, the answer is null.
    const ProgramResolver resolver = gProgramResolver.load();
    return function && resolver ? resolver(function, pixel) : nullptr;
}

} // namespace os::d3d
