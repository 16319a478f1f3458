/*
 * Loads a track's packed key times and puts the decoding state back to its start.
 */
#include "anim/CompressedTimeStream.h"

#include "anim/LinearAllocator.h"

void CompressedTimeStream::Reset()
{
    mPrevTime = -1.0f / 30.0f;
    mNextTime = -1.0f / 30.0f;
    mStep = 1.0f / 30.0f;
    mKeyIndex = -1;
    mRunLeft = 1;
    mBits.SetBitPosition(kFirstRunBit);
}

bool CompressedTimeStream::SerializeIn(LinearAllocator* pContext)
{
    mBits.Attach(nullptr, 0);
    if (!pContext || !pContext->ReadLengthPrefixed(mBits, "CompressedKeys::SerializeInHeader", "time stream"))
        return false;
    // Follows the attach, so the cursor is placed in the newly read block.
    Reset();
    return true;
}
