/*
 * Serializes constant vector and quaternion tracks in compact form and fills in their type
 * descriptions. Both serializers move a 32-bit word through ReadWord and WriteWord; the vector one
 * then either unpacks that word or hands the stream on to Vector3's own operation. Reading accepts
 * both vector forms, while writing produces the escaped one alone. InitSingle does the description
 * work the two types share, each passing its own static records.
 */
#include "anim/SingleVector3Value.h"

#include "anim/AnimatedValueDescriptions.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"

namespace {

// Assembles the word low byte first, whatever the host's byte order: bytes 78 56 34 12 give
// 0x12345678. A short read returns false and leaves word untouched.
bool ReadWord(MetaStream& stream, uint32_t& word)
{
    uint8_t b[4];
    if (stream.ReadData(b, 4) != 4)
        return false;
    word = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    return true;
}

void WriteWord(MetaStream& stream, uint32_t word)
{
    uint8_t b[4] = {(uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24)};
    stream.WriteData(b, 4);
}

// Maps code 0 to -range and 1023 to +range in even steps; with range 1.5, code 341 gives -1.5 + 3
// * 341 / 1023 = -0.5. The clamp takes off rounding overshoot at the ends.
float UnpackComponent(uint32_t code, float range)
{
    float v = -range + 2.0f * range * (float)code / 1023.0f;
    return v < -range ? -range : (v > range ? range : v);
}

// The records are linked into d by address, so each type needs a pair that lives as long as its
// description. The probe instance exists only to measure the base class offset.
template <class C>
void InitSingle(MetaClassDescription& d, MetaMemberDescription& member, MetaOperationDescription& op,
                MetaOperation serialize)
{
    d.mpObjectFunctions = Meta::AnimatedValueObjectFunctions<C, AnimationValueInterfaceBase>::Get();
    op = {eMetaOpSerialize, serialize, nullptr};
    d.InstallSpecializedMetaOperation(&op);
    C probe;
    Meta::SetOnlyBaseMember(d, member, "Baseclass_AnimationValueInterfaceBase",
                            Meta::BaseOffset<C, AnimationValueInterfaceBase>(probe),
                            &::GetMetaClassDescription<AnimationValueInterfaceBase>);
}

MetaMemberDescription sVectorMember;
MetaOperationDescription sVectorOp;
MetaMemberDescription sSingleQuaternionMember;
MetaOperationDescription sQuaternionOp;

} // namespace

MetaClassDescription* SingleVector3Value::GetValueClassDescription() { return ::GetMetaClassDescription<Vector3>(); }

MetaClassDescription* SingleVector3Value::GetMetaClassDescription()
{
    return ::GetMetaClassDescription<SingleVector3Value>();
}

MetaOpResult SingleVector3Value::MetaOperation_Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*,
                                                         void* pUserData)
{
    auto* value = static_cast<SingleVector3Value*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    MetaClassDescription* vectorDesc = ::GetMetaClassDescription<Vector3>();
    if (stream->IsWriting()) {
        WriteWord(*stream, kUnpacked);
        Meta::PerformOperation(&value->mValue, vectorDesc, nullptr, eMetaOpSerialize, stream);
        return eMetaOp_Succeed;
    }
    uint32_t word = 0;
    if (!ReadWord(*stream, word))
        return eMetaOp_Succeed;
    // Tested before the range bits, because the escape word also has 3 in bits 30-31 and would
    // otherwise be dropped as a word without a range.
    if (word == kUnpacked) {
        Meta::PerformOperation(&value->mValue, vectorDesc, nullptr, eMetaOpSerialize, stream);
        return eMetaOp_Succeed;
    }
    static const float kRanges[3] = {1.0f, 1.5f, 2.0f};
    uint32_t rangeIndex = word >> 30;
    // For example, 0x400003FF has range index 1 and codes 1023, 0 and 0, which give (1.5, -1.5,
    // -1.5).
    if (rangeIndex < 3) {
        float range = kRanges[rangeIndex];
        value->mValue = Vector3(UnpackComponent(word & 0x3FF, range), UnpackComponent((word >> 10) & 0x3FF, range),
                                UnpackComponent((word >> 20) & 0x3FF, range));
    }
    return eMetaOp_Succeed;
}

void SingleVector3Value::InitMetaClassDescription(MetaClassDescription& d)
{
    InitSingle<SingleVector3Value>(d, sVectorMember, sVectorOp, &MetaOperation_Serialize);
}

MetaClassDescription* SingleQuaternionValue::GetValueClassDescription()
{
    return ::GetMetaClassDescription<Quaternion>();
}

MetaClassDescription* SingleQuaternionValue::GetMetaClassDescription()
{
    return ::GetMetaClassDescription<SingleQuaternionValue>();
}

MetaOpResult SingleQuaternionValue::MetaOperation_Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*,
                                                            void* pUserData)
{
    auto* value = static_cast<SingleQuaternionValue*>(pObj);
    auto* stream = static_cast<MetaStream*>(pUserData);
    if (stream->IsWriting()) {
        WriteWord(*stream, value->mValue.Compress32());
        return eMetaOp_Succeed;
    }
    uint32_t word = 0;
    // A short read keeps the quaternion the track already had.
    if (ReadWord(*stream, word))
        value->mValue.Decompress32(word);
    return eMetaOp_Succeed;
}

void SingleQuaternionValue::InitMetaClassDescription(MetaClassDescription& d)
{
    InitSingle<SingleQuaternionValue>(d, sSingleQuaternionMember, sQuaternionOp, &MetaOperation_Serialize);
}
