#include "anim/CompressedTimeStream.h"

#include "anim/LinearAllocator.h"
#include "core/console/ConsoleBase.h"
#include "meta/stream/MetaStream.h"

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
    if (!pContext || !pContext->mpStream)
        return false;
    MetaStream& stream = *pContext->mpStream;
    uint8_t shortLength = 0;
    if (stream.ReadData(&shortLength, 1) != 1)
        return false;
    uint32_t length = shortLength;
    if (shortLength == 255) {
        uint8_t b[2];
        if (stream.ReadData(b, 2) != 2)
            return false;
        length = (uint32_t)b[0] | ((uint32_t)b[1] << 8);
    }
    if (length > stream.GetRemainingBytes()) {
        stream.SetFailed();
        ConsoleOut(0) << "CompressedKeys::SerializeInHeader: (\"" << stream.mName << "\") time stream of " << length
                      << " bytes does not fit the " << stream.GetRemainingBytes() << " bytes that remain\n";
        return false;
    }
    void* pBytes = nullptr;
    if (length > 0) {
        pBytes = pContext->Allocate(length);
        if (!pBytes) {
            stream.SetFailed();
            return false;
        }
        if (stream.ReadData(pBytes, length) != length)
            return false;
    }
    mBits.Attach(pBytes, (int32_t)length);
    Reset();
    return true;
}
