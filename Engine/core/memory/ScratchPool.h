#pragma once
// The scratch region: one block of 0x102000 bytes, held by the current thread memory record
// and made on first use, for large short-lived buffers. Two patterns share it and must not
// overlap:
// - a bulk user checks GetFreeSize, calls Lock to get the start of the free part, works there
//   and calls Unlock; it never moves the used offset;
// - temporary buffers (ScratchBuffer) advance the used offset and put it back by mark, so they
//   are released in the reverse order of taking; releasing one out of order also releases the
//   ones taken after it.
// Temporary buffers are rounded to 4 bytes, so they are 4-byte aligned.
#include <cstdint>

class ScratchPool {
public:
    static constexpr int32_t kSize = 0x102000;

    // Start of the free part, with the locked flag set; null when the region cannot be made.
    static void* Lock();
    static void Unlock();
    static bool IsLocked();
    // Start of the free part without locking; null when the region cannot be made.
    static void* GetCurrent();
    static int32_t GetFreeSize();
    // Takes `size` bytes rounded up to 4; null, changing nothing, when they do not fit.
    static void* Alloc(uint32_t size);
    static int32_t GetMark();
    // Puts the used offset back, releasing everything taken after the mark.
    static void SetMark(int32_t mark);
    static bool IsAllocated();
};

// A temporary buffer from the scratch region, or from the engine heap when the region has no
// room; released when it goes out of scope.
class ScratchBuffer {
public:
    explicit ScratchBuffer(uint32_t size);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    void* GetData() const { return mpData; }
    uint32_t GetSize() const { return (uint32_t)mSize; }
    // The used offset before the buffer was taken, or -1 when it came from the engine heap.
    int32_t GetMark() const { return mMark; }

private:
    void* mpData;
    int32_t mSize;
    int32_t mMark;
};
