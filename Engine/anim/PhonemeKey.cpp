/*
 * Builds the default phoneme key and describes its five fields to the meta system by name, offset
 * and type.
 */
#include "anim/PhonemeKey.h"

#include <cstddef>

#include "meta/MetaMembers.h"

PhonemeKey::PhonemeKey()
{
    // Built on the first construction only; later keys just copy the symbol.
    static const Symbol sNeutral("Neutral");
    mPhoneme = sNeutral;
}

namespace {
MetaMemberDescription sMembers[5];
}

void PhonemeKey::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mPhoneme", offsetof(PhonemeKey, mPhoneme), &GetMetaClassDescription<Symbol>);
    Meta::SetMember(sMembers[1], d, "mFadeInTime", offsetof(PhonemeKey, mFadeInTime), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[2], d, "mHoldTime", offsetof(PhonemeKey, mHoldTime), &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[3], d, "mFadeOutTime", offsetof(PhonemeKey, mFadeOutTime),
                    &GetMetaClassDescription<float>);
    Meta::SetMember(sMembers[4], d, "mTargetContribution", offsetof(PhonemeKey, mTargetContribution),
                    &GetMetaClassDescription<float>);
    // The count must match the array size and the entries filled above; a new field needs all
    // three changed.
    Meta::LinkMembers(d, sMembers, 5);
}
