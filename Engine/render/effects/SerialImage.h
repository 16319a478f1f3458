#pragma once
// SerialImage: the byte image a parameter interface takes its serial from, written field by
// field in a fixed layout: a pointer as its 8-byte value, a float, an int or a flag (0 or 1) as 4
// bytes, all little-endian. Only what is written enters the serial, never padding of a record.
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "core/string/Symbol.h"

class SerialImage {
public:
    // The largest image: the lights interface's agent, group and ambient colour and its four
    // chosen lights.
    static constexpr uint32_t kCapacity = 240;

    void AddPointer(const void* p) { AddU64((uint64_t)(uintptr_t)p); }
    void AddInt(int32_t v) { AddU32((uint32_t)v); }
    void AddBool(bool v) { AddU32(v ? 1u : 0u); }
    void AddFloat(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        AddU32(bits);
    }
    void AddVector3(const Vector3& v)
    {
        AddFloat(v.x);
        AddFloat(v.y);
        AddFloat(v.z);
    }
    void AddColor(const Color& c)
    {
        AddFloat(c.r);
        AddFloat(c.g);
        AddFloat(c.b);
        AddFloat(c.a);
    }

    // The last image an interface took its serial from, with that serial; each interface keeps
    // room for its own image's size.
    template <uint32_t N>
    struct MemoOf {
        uint8_t mBytes[N];
        uint32_t mSize = 0;  // 0: none kept
        uint32_t mSerial = 0;
    };
    using Memo = MemoOf<kCapacity>;

    uint32_t GetSize() const { return mSize; }
    const uint8_t* GetBytes() const { return mBytes; }
    uint32_t ComputeSerial() const { return ComputeCRC32(0, mBytes, mSize); }
    // The same serial; an image equal to the memo's (most gathers from one frame to the next)
    // takes the kept serial instead of running the CRC again. An image longer than the memo's
    // room is not kept.
    template <uint32_t N>
    uint32_t ComputeSerial(MemoOf<N>& memo) const
    {
        if (mSize != 0 && memo.mSize == mSize && std::memcmp(memo.mBytes, mBytes, mSize) == 0)
            return memo.mSerial;
        memo.mSerial = ComputeSerial();
        memo.mSize = 0;
        if (mSize <= N) {
            std::memcpy(memo.mBytes, mBytes, mSize);
            memo.mSize = mSize;
        }
        return memo.mSerial;
    }

private:
    void AddU32(uint32_t v)
    {
        if (mSize + 4 > kCapacity)
            return;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(mBytes + mSize, &v, 4);
            mSize += 4;
        } else {
            for (int i = 0; i < 4; ++i)
                mBytes[mSize++] = (uint8_t)(v >> (8 * i));
        }
    }
    void AddU64(uint64_t v)
    {
        AddU32((uint32_t)v);
        AddU32((uint32_t)(v >> 32));
    }

    uint8_t mBytes[kCapacity];
    uint32_t mSize = 0;
};
