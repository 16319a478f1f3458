#pragma once
// CompressedTimeStream: the key times of a compressed track, a bit-packed block read from the
// animation's memory block, together with the state of its forward decoding. Reading the
// block (its length byte, or 255 and a 16-bit length, then the bytes) is shared by every
// compressed track; decoding the times belongs to the tracks' evaluation.
#include <cstdint>

#include "core/bits/BitBuffer.h"

class LinearAllocator;

struct CompressedTimeStream {
    // The block header takes the first 13 bits; runs start after it.
    static constexpr uint32_t kFirstRunBit = 13;

    // Reads the length-prefixed block into memory from the load context, attaches mBits to it
    // (not owned) and resets the decoding state. A length beyond the bytes that remain in the
    // stream or in the context's block fails with a log line, the stream marked failed and
    // nothing attached.
    bool SerializeIn(LinearAllocator* pContext);

    // Previous and next key time -1/30 s, step 1/30 s, no key, cursor at the first run.
    void Reset();

    BitBuffer mBits;
    float mPrevTime = 0.0f;
    float mNextTime = 0.0f;
    float mStep = 0.0f;
    int32_t mKeyIndex = -1;
    float mRange = 0.0f;
    uint8_t mDeltaBits = 0;
    uint8_t mRunLeft = 0;
    bool mSecondOrder = false;
};
