#pragma once
// PhonemeKey: one lip-sync key, a phoneme with its fade-in, hold and fade-out times and the
// contribution it ramps to. A value type of animations; stored member-wise.
#include "core/string/Symbol.h"
#include "core/TypeName.h"

class MetaClassDescription;

struct PhonemeKey {
    // The default key: phoneme "Neutral", no fades or hold, target 1.0.
    PhonemeKey();

    bool operator==(const PhonemeKey& other) const
    {
        return mPhoneme == other.mPhoneme && mFadeInTime == other.mFadeInTime && mHoldTime == other.mHoldTime &&
               mFadeOutTime == other.mFadeOutTime && mTargetContribution == other.mTargetContribution;
    }

    // Members in stored order: mPhoneme, mFadeInTime, mHoldTime, mFadeOutTime, mTargetContribution.
    static void InitMetaClassDescription(MetaClassDescription& d);

    Symbol mPhoneme;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;
};

QV_META_TYPE_NAME(PhonemeKey, "struct PhonemeKey");
