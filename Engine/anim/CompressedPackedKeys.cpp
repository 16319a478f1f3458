/*
 * Loads bit-packed tracks as two views, key block and key times, and tells from the key block
 * alone whether a track contributes. The shared template does the reading; the three concrete
 * classes add only their own type descriptions, which go through one common helper.
 */
#include "anim/CompressedPackedKeys.h"

#include "anim/LinearAllocator.h"
#include "anim/AnimatedValueDescriptions.h"
#include "meta/stream/MetaStream.h"

template <class T>
MetaClassDescription* CompressedPackedKeys<T>::GetValueClassDescription()
{
    return ::GetMetaClassDescription<T>();
}

template <class T>
void CompressedPackedKeys<T>::SerializeIn(LinearAllocator* pContext)
{
    // Both views are emptied first, so a return on a missing context or a writing stream leaves a
    // track without keys.
    mKeyBlock.Attach(nullptr, 0);
    mTimes.mBits.Attach(nullptr, 0);
    if (!pContext || !pContext->mpStream || pContext->mpStream->IsWriting())
        return;
    if (!pContext->ReadLengthPrefixed(mKeyBlock, "CompressedPackedKeys::SerializeIn", "key block"))
        return;
    // Keys are of no use without their times, so a failed time stream drops the key block too and
    // the contribution becomes 0.
    if (!mTimes.SerializeIn(pContext))
        mKeyBlock.Attach(nullptr, 0);
}

template <class T>
float CompressedPackedKeys<T>::GetContribution(float)
{
    uint32_t count = 0;
    if (mKeyBlock.mSize >= 1)
        count = mKeyBlock.mpData[0];
    if (mKeyBlock.mSize >= 2)
        count |= (uint32_t)mKeyBlock.mpData[1] << 8;
    // The low 14 bits hold the count: bytes 05 C0 combine to 0xC005, masked to 5, giving 1.0. An
    // empty block gives 0.
    return (count & 0x3FFF) != 0 ? 1.0f : 0.0f;
}

// The template's members are defined only in this file, so another value type needs its own line
// here to link.
template class CompressedPackedKeys<Vector3>;
template class CompressedPackedKeys<Quaternion>;
template class CompressedPackedKeys<PhonemeKey>;

namespace {

template <class C>
void InitPacked(MetaClassDescription& d, MetaMemberDescription& member)
{
    d.mpObjectFunctions = Meta::AnimatedValueObjectFunctions<C, AnimationValueInterfaceBase>::Get();
    C probe;
    Meta::SetOnlyBaseMember(d, member, "Baseclass_AnimationValueInterfaceBase",
                            Meta::BaseOffset<C, AnimationValueInterfaceBase>(probe),
                            &::GetMetaClassDescription<AnimationValueInterfaceBase>);
}

// One record per class, since a shared one would be overwritten by the next class's setup.
MetaMemberDescription sVector3Member;
MetaMemberDescription sQuaternionMember;
MetaMemberDescription sPhonemeMember;

} // namespace

MetaClassDescription* CompressedVector3Keys2::GetMetaClassDescription()
{
    return ::GetMetaClassDescription<CompressedVector3Keys2>();
}
void CompressedVector3Keys2::InitMetaClassDescription(MetaClassDescription& d)
{
    InitPacked<CompressedVector3Keys2>(d, sVector3Member);
}

MetaClassDescription* CompressedQuaternionKeys2::GetMetaClassDescription()
{
    return ::GetMetaClassDescription<CompressedQuaternionKeys2>();
}
void CompressedQuaternionKeys2::InitMetaClassDescription(MetaClassDescription& d)
{
    InitPacked<CompressedQuaternionKeys2>(d, sQuaternionMember);
}

MetaClassDescription* CompressedPhonemeKeys::GetMetaClassDescription()
{
    return ::GetMetaClassDescription<CompressedPhonemeKeys>();
}
void CompressedPhonemeKeys::InitMetaClassDescription(MetaClassDescription& d)
{
    InitPacked<CompressedPhonemeKeys>(d, sPhonemeMember);
}
