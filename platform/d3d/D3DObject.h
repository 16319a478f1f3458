#pragma once
// 3D-device stand-in: the reference-counted base of every device object, and the exact memory
// block that textures, surfaces and buffers hold. Release answers the new count and frees the
// object at 0. Objects keep no pointer to the device that made them, so they may outlive it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d/D3DMachine.h"

namespace os::d3d {

// Bytes allocated exactly (no slack), so that AddressSanitizer sees any overrun. They are
// allocated when first asked for: until then every texel holds the same bytes (zeros, or what a
// clear of the whole image wrote), so an image that is only cleared and presented, as a back
// buffer or depth buffer with nothing drawing into it, touches no page.
// Memory that is drawn into frame after frame (render targets, depth-stencil surfaces) of 2 MB and
// more lives on huge pages where the system has them: a pass walks such an image row by row, and
// with small pages each row is on a page of its own.
class Memory {
public:
    explicit Memory(size_t size, bool drawnInto = false) : mSize(size), mbDrawnInto(drawnInto) {}
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // The bytes; allocated (and filled with the repeated texel) on the first call.
    uint8_t* Data() const;
    size_t Size() const { return mSize; }

    // True while the bytes are not allocated: each texel of `bytes` bytes then holds Texel().
    bool IsUniform() const { return mBytes == nullptr; }
    // The repeated texel (up to 4 bytes) while uniform; zeros until SetTexel.
    void Texel(uint8_t* texel, uint32_t bytes) const;
    // Makes every texel `texel` while uniform; false (nothing done) once the bytes are allocated
    // or when the size is not made of whole texels of up to 4 bytes.
    bool SetTexel(const uint8_t* texel, uint32_t bytes);

    // Raised by everything that may change the bytes (a lock, a clear, a copy into them, a draw
    // into them), so that a reader keeping a decoded copy knows when it is stale.
    void Touch() { ++mChanges; }
    uint64_t Changes() const { return mChanges; }

private:
    mutable uint8_t* mBytes = nullptr;
    uint64_t mChanges = 0;
    size_t mSize;
    uint8_t mTexel[4] = {};
    uint32_t mTexelBytes = 0;  // 0: all bytes zero
    bool mbDrawnInto;
    mutable bool mbMapped = false;  // the bytes are a mapping of their own, not the allocator's
};

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint32_t AddRef();
    uint32_t Release();
    uint32_t GetRefCount() const { return mRefs; }
    ObjectKind GetKind() const { return mKind; }
    // A number unique in the process, written into the journal for the object.
    uint32_t GetId() const { return mId; }
    D3DPOOL GetPool() const { return mPool; }
    uint64_t GetBytes() const { return mBytes; }
    // One line for the leak report.
    virtual std::string Describe() const;
    // Device-owned objects (back buffer, automatic depth-stencil) do not block a Reset.
    bool IsDeviceOwned() const { return mbDeviceOwned; }
    void SetDeviceOwned(bool owned) { mbDeviceOwned = owned; }

protected:
    Object(ObjectKind kind, D3DPOOL pool, uint64_t bytes);
    virtual ~Object();

private:
    ObjectKind mKind;
    D3DPOOL mPool;
    uint64_t mBytes;
    uint32_t mRefs = 1;
    uint32_t mId;
    bool mbDeviceOwned = false;
    // Neighbours in the machine's list of live objects (creation order).
    Object* mLivePrev = nullptr;
    Object* mLiveNext = nullptr;
    friend void ReportLeaks(const Object* except);
    friend void ForEachLiveObject(void (*f)(Object*, void*), void* context);
};

// Whether `bytes` more fit the memory budget.
bool FitsBudget(uint64_t bytes);
// Walks the live objects in creation order (device loss walks the devices; Reset looks at the
// DEFAULT-pool ones).
void ForEachLiveObject(void (*f)(Object*, void*), void* context);

// Lists the live objects other than `except` into the leak report (device release).
void ReportLeaks(const Object* except);
// Device loss as the machine sees it.
void SetHardwareLost();
// The display mode in effect: a full-screen device's, else the machine's desktop mode.
D3DDISPLAYMODE CurrentDisplayMode();
void SetFullScreenMode(const D3DDISPLAYMODE* mode);
// Whether a full-screen device holds the display (CurrentDisplayMode is then its mode).
bool IsFullScreenMode();
// The desktop image at the current mode's size (black when it had another size).
Image& CurrentDesktop();
// The desktop at the current mode's size, as CurrentDesktop makes it, with a rectangle inside it
// (null: none) set to one A8R8G8B8 texel; its texels are made only when something reads them.
void FillCurrentDesktop(const RECT* rect, const uint8_t texel[4]);

// Journal helpers shared by the stand-in's objects.
uint32_t IdOf(const Object* object);

} // namespace os::d3d
