#pragma once
// KeyframedValue<T>: a track of keys, each with a time, a value and a tangent mode, and the
// general stored form of a track. The keys come from the data in order of time; evaluation
// finds the segment around a time by binary search and follows the tangent modes of its two
// keys (held, linear or along a Catmull-Rom curve).
//
// Stored form (member-wise, through the description below): the two base blocks with the name
// and flags, mMinVal, mMaxVal, then the sample array. A stream whose type table lists this type
// at its current version is read directly, without member-wise dispatch; only that path derives
// each sample's mRecipTimeToNextSample from the key times.
#include <cstdint>
#include <cstring>
#include <new>

#include "anim/AnimValueOps.h"
#include "anim/AnimatedValueInterface.h"
#include "anim/KeyframedValueInterface.h"
#include "core/container/DCArray.h"
#include "anim/AnimatedValueDescriptions.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"

// How a key's curve leaves and enters it (the enum list of a sample's mTangentMode).
enum ETangentMode : int32_t {
    eTangentUnknown = 0,
    eTangentStepped = 1,
    eTangentKnot = 2,
    eTangentSmooth = 3,
    eTangentFlat = 4,
};

template <class T>
class KeyframedValue;

// One key; KeyframedValue<T>::Sample. Described in the order mTime, mbInterpolateToNextKey,
// mTangentMode, mValue, mRecipTimeToNextSample (not stored), which is the stored order.
template <class T>
struct KeyframedValueSample {
    float mTime = 0.0f;
    float mRecipTimeToNextSample = 1.0f;
    bool mbInterpolateToNextKey = true;
    int32_t mTangentMode = eTangentUnknown;
    T mValue{};

    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        KeyframedValueSample probe;
        auto at = [&](const void* field) { return Meta::FieldOffset(&probe, field); };
        Meta::SetMember(sMembers[0], d, "mTime", at(&probe.mTime), &::GetMetaClassDescription<float>);
        Meta::SetMember(sMembers[1], d, "mbInterpolateToNextKey", at(&probe.mbInterpolateToNextKey),
                        &::GetMetaClassDescription<bool>);
        Meta::SetMember(sMembers[2], d, "mTangentMode", at(&probe.mTangentMode), &::GetMetaClassDescription<int>,
                        MemberFlag_EnumInt);
        Meta::SetMember(sMembers[3], d, "mValue", at(&probe.mValue), &::GetMetaClassDescription<T>);
        Meta::SetMember(sMembers[4], d, "mRecipTimeToNextSample", at(&probe.mRecipTimeToNextSample),
                        &::GetMetaClassDescription<float>, 0x20 | MemberFlag_NotSerialized);
        Meta::LinkMembers(d, sMembers, 5);

        // The list starts with the last declared value.
        static const char* const kNames[] = {"eTangentUnknown", "eTangentStepped", "eTangentKnot", "eTangentSmooth",
                                             "eTangentFlat"};
        MetaEnumDescription* head = nullptr;
        for (int32_t i = 0; i < 5; ++i) {
            sTangentModes[i].mpEnumName = kNames[i];
            sTangentModes[i].mFlags = 0;
            sTangentModes[i].mEnumIntValue = i;
            sTangentModes[i].mpNext = head;
            head = &sTangentModes[i];
        }
        sMembers[2].mpValueDescriptions = head;
    }

private:
    static inline MetaMemberDescription sMembers[5];
    static inline MetaEnumDescription sTangentModes[5];
};

template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
    using Sample = KeyframedValueSample<T>;

    // ---- AnimationValueInterfaceBase ----
    float GetMinTime() override { return mSamples.mSize > 0 ? mSamples[0].mTime : 1000000.0f; }
    float GetMaxTime() override { return mSamples.mSize > 0 ? mSamples[mSamples.mSize - 1].mTime : 0.0f; }
    MetaClassDescription* GetValueClassDescription() override { return ::GetMetaClassDescription<T>(); }
    void ComputeValue(float time) override;
    bool IsConstant() override { return mSamples.mSize < 2; }
    bool IsEmpty() override { return mSamples.mSize == 0; }
    MetaClassDescription* GetMetaClassDescription() override
    {
        return ::GetMetaClassDescription<KeyframedValue<T>>();
    }
    // The start of the whole object, its KeyframedValueInterface part.
    void* GetObjectPointer() override { return static_cast<KeyframedValueInterface*>(this); }

    // ---- KeyframedValueInterface ----
    Symbol GetName() override { return this->mName; }
    int32_t GetNumKeys() override { return mSamples.mSize; }
    // An index outside the keys answers null.
    void* GetSample(int32_t index) override { return IsKeyIndex(index) ? &mSamples[index] : nullptr; }
    MetaClassDescription* GetSampleClassDescription() override { return ::GetMetaClassDescription<Sample>(); }
    void* GetSampleValuePtr(int32_t index) override { return IsKeyIndex(index) ? &mSamples[index].mValue : nullptr; }
    bool TestFlags(uint32_t mask) override { return ((uint32_t)this->mFlags & mask) != 0; }
    int32_t GetFlagByte() override { return (int32_t)(int8_t)((uint32_t)this->mFlags >> 24); }

    // The Serialize operation (20) of every KeyframedValue<T> description.
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    // Members "Baseclass_AnimatedValueInterface<T>" (with the literal "<T>"),
    // "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal", "mSamples"; Serialize.
    static void InitMetaClassDescription(MetaClassDescription& d);

    T mMinVal{};
    T mMaxVal{};
    DCArray<Sample> mSamples;

private:
    bool IsKeyIndex(int32_t index) const { return index >= 0 && index < mSamples.mSize; }
    bool SerializeDirect(MetaStream& stream);
    [[nodiscard]] static bool ReadValue(MetaStream& stream, T& value, MetaClassDescription* pValueDesc, bool blocked);
    void DeriveRecipTimes();

    static inline MetaMemberDescription sMembers[5];
    static inline MetaOperationDescription sOps[1];
};

// Little-endian reads of the direct path; false on a short read.
namespace KeyframedRead {
// The stream's type table lists the type with the version CRC of its current layout.
bool StreamHasCurrentLayout(MetaStream& stream, MetaClassDescription* pDesc);
bool Int(MetaStream& stream, int32_t& value);
bool Float(MetaStream& stream, float& value);
// One byte: true only for 0x31, the character "1".
bool Bool(MetaStream& stream, bool& value);
} // namespace KeyframedRead

template <class T>
void KeyframedValue<T>::ComputeValue(float time)
{
    const int32_t n = mSamples.mSize;
    if (n == 0) {
        this->mContribution = 0.0f;
        this->mValue = AnimValueTraits<T>::NoKeysValue();
        return;
    }
    this->mContribution = 1.0f;
    if (time < mSamples[0].mTime || n == 1) {
        this->mValue = mSamples[0].mValue;
        return;
    }
    if (time >= mSamples[n - 1].mTime) {
        this->mValue = mSamples[n - 1].mValue;
        return;
    }
    // lo ends as the last key not after the time.
    int32_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        int32_t mid = (lo + hi) / 2;
        if (mSamples[mid].mTime <= time)
            lo = mid;
        else
            hi = mid;
    }
    const Sample& a = mSamples[lo];
    const Sample& b = mSamples[hi];
    float f = (time - a.mTime) * a.mRecipTimeToNextSample;
    if (a.mTangentMode == eTangentKnot && b.mTangentMode == eTangentKnot) {
        this->mValue = Interpolate<T>(a.mValue, b.mValue, f);
        return;
    }
    if (a.mTangentMode == eTangentStepped) {
        this->mValue = a.mValue;
        return;
    }
    T p0, p3;
    if (a.mTangentMode == eTangentFlat)
        p0 = b.mValue;
    else if (a.mTangentMode == eTangentSmooth)
        p0 = lo >= 1 ? mSamples[lo - 1].mValue : a.mValue;
    else
        p0 = Interpolate<T>(b.mValue, a.mValue, 2.0f);
    if (b.mTangentMode == eTangentFlat)
        p3 = a.mValue;
    else if (b.mTangentMode == eTangentSmooth)
        p3 = hi + 1 < n ? mSamples[hi + 1].mValue : b.mValue;
    else
        p3 = Interpolate<T>(a.mValue, b.mValue, 2.0f);
    CatmullRomSegment<T> segment;
    segment.CatmullRomSetup(p0, a.mValue, b.mValue, p3);
    this->mValue = segment.CatmullRomEvaluate(f);
}

template <class T>
MetaOpResult KeyframedValue<T>::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                        MetaMemberDescription* pMember, void* pUserData)
{
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (stream->IsWriting())
        return Meta::MetaOperation_Serialize(pObj, pDesc, pMember, pUserData);
    if (!KeyframedRead::StreamHasCurrentLayout(*stream, pDesc))
        return Meta::MetaOperation_Serialize(pObj, pDesc, pMember, pUserData);
    return static_cast<KeyframedValue*>(pObj)->SerializeDirect(*stream) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Reads exactly the bytes the member-wise form holds. The sample count is checked against the
// bytes that remain before the array is sized.
template <class T>
bool KeyframedValue<T>::SerializeDirect(MetaStream& stream)
{
    MetaClassDescription* valueDesc = ::GetMetaClassDescription<T>();
    const bool blocks = stream.HasMemberBlocks();
    const bool valueBlocked = blocks && !(valueDesc->mFlags & MetaFlag_NoLengthBlock);
    bool ok = true;

    if (blocks) {
        stream.BeginBlock();  // Baseclass_AnimatedValueInterface<T>
        stream.BeginBlock();  // Baseclass_AnimationValueInterfaceBase
    }
    ok = Meta::PerformOperation(&this->mName, ::GetMetaClassDescription<Symbol>(), nullptr, eMetaOpSerialize,
                                &stream) != eMetaOp_Fail && ok;
    ok = KeyframedRead::Int(stream, this->mFlags) && ok;
    if (blocks) {
        stream.EndBlock();
        stream.EndBlock();
    }
    ok = ReadValue(stream, mMinVal, valueDesc, valueBlocked) && ok;
    ok = ReadValue(stream, mMaxVal, valueDesc, valueBlocked) && ok;

    if (blocks)
        stream.BeginBlock();  // mSamples
    // A sample takes at least its time, flag byte, tangent mode and value.
    uint64_t minSampleBytes = 4 + 1 + 4 + (valueBlocked ? 4 : 0) + Meta::MinimumStoredSize(valueDesc, &stream);
    int32_t count = 0;
    if (!Meta::ReadContainerCount(&stream, minSampleBytes, sizeof(Sample), count))
        ok = false;
    mSamples.AllocateElements(count);
    if (mSamples.mSize != count) {
        ok = false;
        count = 0;
    }
    for (int32_t i = 0; i < count; ++i)
        new (&mSamples[i]) Sample();
    for (int32_t i = 0; i < count && ok; ++i) {
        Sample& sample = mSamples[i];
        ok = KeyframedRead::Float(stream, sample.mTime) && KeyframedRead::Bool(stream, sample.mbInterpolateToNextKey) &&
             KeyframedRead::Int(stream, sample.mTangentMode) && ReadValue(stream, sample.mValue, valueDesc, valueBlocked);
    }
    if (blocks)
        stream.EndBlock();
    DeriveRecipTimes();
    return ok;
}

template <class T>
bool KeyframedValue<T>::ReadValue(MetaStream& stream, T& value, MetaClassDescription* pValueDesc, bool blocked)
{
    value = T{};
    if (blocked)
        stream.BeginBlock();
    bool ok = Meta::PerformOperation(&value, pValueDesc, nullptr, eMetaOpSerialize, &stream) != eMetaOp_Fail;
    if (blocked)
        stream.EndBlock();
    return ok;
}

// 1 / (next time - time) when the gap is above 0.0001 s, else 0; the last key gets 1.
template <class T>
void KeyframedValue<T>::DeriveRecipTimes()
{
    const int32_t n = mSamples.mSize;
    for (int32_t i = 0; i < n; ++i) {
        if (i + 1 == n) {
            mSamples[i].mRecipTimeToNextSample = 1.0f;
            continue;
        }
        float d = mSamples[i + 1].mTime - mSamples[i].mTime;
        mSamples[i].mRecipTimeToNextSample = (double)d > (double)0.0001f ? 1.0f / d : 0.0f;
    }
}

template <class T>
void KeyframedValue<T>::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = Meta::AnimatedValueObjectFunctions<KeyframedValue, KeyframedValueInterface>::Get();
    sOps[0] = {eMetaOpSerialize, &MetaOperation_Serialize, nullptr};
    Meta::InstallOperations(d, sOps, 1);
    KeyframedValue probe;
    Meta::SetMember(sMembers[0], d, "Baseclass_AnimatedValueInterface<T>",
                    Meta::BaseOffset<KeyframedValue, AnimatedValueInterface<T>>(probe),
                    &::GetMetaClassDescription<AnimatedValueInterface<T>>, MemberFlag_BaseClass);
    Meta::SetMember(sMembers[1], d, "Baseclass_KeyframedValueInterface",
                    Meta::BaseOffset<KeyframedValue, KeyframedValueInterface>(probe),
                    &::GetMetaClassDescription<KeyframedValueInterface>, MemberFlag_BaseClass);
    Meta::SetMember(sMembers[2], d, "mMinVal", Meta::FieldOffset(&probe, &probe.mMinVal), &::GetMetaClassDescription<T>);
    Meta::SetMember(sMembers[3], d, "mMaxVal", Meta::FieldOffset(&probe, &probe.mMaxVal), &::GetMetaClassDescription<T>);
    Meta::SetMember(sMembers[4], d, "mSamples", Meta::FieldOffset(&probe, &probe.mSamples),
                    &::GetMetaClassDescription<DCArray<Sample>>);
    Meta::LinkMembers(d, sMembers, 5);
}

template <class T>
struct MetaTypeName<KeyframedValue<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class KeyframedValue", {MetaTypeName<T>::Get()});
        return sName;
    }
};

template <class T>
struct MetaTypeName<KeyframedValueSample<T>> {
    static const char* Get()
    {
        static const String* sName =
            new String(String(Meta::ComposeTemplateName("struct KeyframedValue", {MetaTypeName<T>::Get()})) + "::Sample");
        return sName->c_str();
    }
};
