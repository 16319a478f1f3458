#pragma once
// 3D-device stand-in: the reference-counted base of every device object, and the exact memory
// block that textures, surfaces and buffers hold. Release answers the new count and frees the
// object at 0. Objects keep no pointer to the device that made them, so they may outlive it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d/D3DMachine.h"

namespace os::d3d {

// Bytes allocated exactly (no slack), so that AddressSanitizer sees any overrun.
class Memory {
public:
    explicit Memory(size_t size) : mBytes(new uint8_t[size == 0 ? 1 : size]()), mSize(size) {}
    uint8_t* Data() const { return mBytes.get(); }
    size_t Size() const { return mSize; }

private:
    std::unique_ptr<uint8_t[]> mBytes;
    size_t mSize;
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
// The desktop image at the current mode's size (black when it had another size).
Image& CurrentDesktop();

// Journal helpers shared by the stand-in's objects.
uint32_t IdOf(const Object* object);

} // namespace os::d3d
