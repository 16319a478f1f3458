#pragma once
// CompressedKeys<T>: the packed, load-only form of a track: the key values in a plain array, two
// bits of tangent mode per key and a bit-packed stream of key times. Plain value types keep
// their array in the animation's memory block; the others own a heap array.
//
// Stored form, read by SerializeIn: uint16 key count n; n values in T's stored form;
// (2n + 7) / 8 bytes of tangent modes; the time stream (CompressedTimeStream). No length word
// stands anywhere in it. Every count and length is checked against the bytes that remain and
// against the load context's block before anything is taken; a form that does not fit fails
// with a log line and leaves the track without keys.
#include <cstdint>
#include <new>

#include "anim/AnimValueOps.h"
#include "anim/AnimationValueInterfaceBase.h"
#include "anim/CompressedTimeStream.h"
#include "anim/LinearAllocator.h"
#include "core/bits/BitBuffer.h"
#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "anim/AnimatedValueDescriptions.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"

template <class T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
    CompressedKeys() = default;
    // The time stream and tangent bytes are shared; an owned value array is duplicated, so each
    // object frees only its own.
    CompressedKeys(const CompressedKeys& other);
    CompressedKeys& operator=(const CompressedKeys&) = delete;
    ~CompressedKeys() override { ReleaseValues(); }

    MetaClassDescription* GetValueClassDescription() override { return ::GetMetaClassDescription<T>(); }
    void SerializeIn(LinearAllocator* pContext) override;
    void* GetValuePtr() override { return &mCurrentValue; }
    // Without keys the value is the type's value with no keys. Decoding the time stream for
    // tracks with keys belongs to the animation player; until it runs, the value stays as it is.
    void ComputeValue(float time) override
    {
        if (mNumKeys == 0)
            mCurrentValue = AnimValueTraits<T>::NoKeysValue();
    }
    float GetContribution(float) override { return mNumKeys > 0 ? 1.0f : 0.0f; }
    MetaClassDescription* GetMetaClassDescription() override
    {
        return ::GetMetaClassDescription<CompressedKeys<T>>();
    }

    // The shared reader of a compressed track's key-time stream.
    static bool SerializeInHeader(CompressedTimeStream& times, LinearAllocator* pContext)
    {
        return times.SerializeIn(pContext);
    }

    // One member, "Baseclass_AnimationValueInterfaceBase"; no operations.
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        d.mpObjectFunctions = Meta::AnimatedValueObjectFunctions<CompressedKeys, AnimationValueInterfaceBase>::Get();
        CompressedKeys probe;
        Meta::SetOnlyBaseMember(d, sMembers[0], "Baseclass_AnimationValueInterfaceBase",
                                Meta::BaseOffset<CompressedKeys, AnimationValueInterfaceBase>(probe),
                                &::GetMetaClassDescription<AnimationValueInterfaceBase>);
    }

    CompressedTimeStream mTimes;
    T* mKeyValues = nullptr;
    BitBuffer mTangentBits;
    int32_t mNumKeys = 0;
    bool mOwnsValues = false;
    T mCurrentValue{};

private:
    void ReleaseValues();
    void FailRead();

    static inline MetaMemberDescription sMembers[1];
};

template <class T>
CompressedKeys<T>::CompressedKeys(const CompressedKeys& other)
    : AnimationValueInterfaceBase(other), mTimes(other.mTimes), mTangentBits(other.mTangentBits),
      mCurrentValue(other.mCurrentValue)
{
    if (!other.mKeyValues || other.mNumKeys <= 0)
        return;
    if (!other.mOwnsValues) {
        mKeyValues = other.mKeyValues;
        mNumKeys = other.mNumKeys;
        return;
    }
    void* storage = EngineHeap::Alloc((size_t)other.mNumKeys * sizeof(T));
    if (!storage)
        return;
    mKeyValues = static_cast<T*>(storage);
    for (int32_t i = 0; i < other.mNumKeys; ++i)
        new (&mKeyValues[i]) T(other.mKeyValues[i]);
    mNumKeys = other.mNumKeys;
    mOwnsValues = true;
}

template <class T>
void CompressedKeys<T>::ReleaseValues()
{
    if (mKeyValues && mOwnsValues) {
        for (int32_t i = 0; i < mNumKeys; ++i)
            mKeyValues[i].~T();
        EngineHeap::Free(mKeyValues);
    }
    mKeyValues = nullptr;
    mNumKeys = 0;
    mOwnsValues = false;
}

template <class T>
void CompressedKeys<T>::FailRead()
{
    ReleaseValues();
    mTangentBits.Attach(nullptr, 0);
}

template <class T>
void CompressedKeys<T>::SerializeIn(LinearAllocator* pContext)
{
    FailRead();
    mTimes.mBits.Attach(nullptr, 0);
    if (!pContext || !pContext->mpStream)
        return;
    MetaStream& stream = *pContext->mpStream;
    // Compressed keys are only ever read.
    if (stream.IsWriting())
        return;

    uint8_t countBytes[2];
    if (stream.ReadData(countBytes, 2) != 2)
        return;
    const uint32_t n = (uint32_t)countBytes[0] | ((uint32_t)countBytes[1] << 8);
    const uint32_t tangentBytes = (2 * n + 7) / 8;
    MetaClassDescription* valueDesc = ::GetMetaClassDescription<T>();

    // The values, the tangent bytes and at least the time stream's length byte must remain.
    uint64_t needed = (uint64_t)n * Meta::MinimumStoredSize(valueDesc, &stream) + tangentBytes + 1;
    if (needed > stream.GetRemainingBytes()) {
        stream.SetFailed();
        ConsoleOut(kConsoleLevelMessage) << "CompressedKeys::SerializeIn: (\"" << stream.mName << "\") " << n
                      << " keys do not fit the " << stream.GetRemainingBytes() << " bytes that remain\n";
        return;
    }

    if (n > 0) {
        size_t bytes = (size_t)n * sizeof(T);
        void* storage = AnimValueTraits<T>::kBlockStored ? pContext->Allocate((uint32_t)bytes) : EngineHeap::Alloc(bytes);
        if (!storage) {
            stream.SetFailed();
            return;
        }
        mKeyValues = static_cast<T*>(storage);
        for (uint32_t i = 0; i < n; ++i)
            new (&mKeyValues[i]) T{};
        mNumKeys = (int32_t)n;
        mOwnsValues = !AnimValueTraits<T>::kBlockStored;
    }

    void* tangents = nullptr;
    if (tangentBytes > 0) {
        tangents = pContext->Allocate(tangentBytes);
        if (!tangents) {
            stream.SetFailed();
            FailRead();
            return;
        }
    }
    mTangentBits.Attach(tangents, (int32_t)tangentBytes);

    for (uint32_t i = 0; i < n; ++i) {
        if (Meta::PerformOperation(&mKeyValues[i], valueDesc, nullptr, eMetaOpSerialize, &stream) == eMetaOp_Fail) {
            stream.SetFailed();
            FailRead();
            return;
        }
    }
    if (tangentBytes > 0 && stream.ReadData(tangents, tangentBytes) != tangentBytes) {
        FailRead();
        return;
    }
    if (!SerializeInHeader(mTimes, pContext))
        FailRead();
}

template <class T>
struct MetaTypeName<CompressedKeys<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class CompressedKeys", {MetaTypeName<T>::Get()});
        return sName;
    }
};
