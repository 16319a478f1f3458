#pragma once
// The phoneme table (.ptable): per phoneme, the animation or chore that shows it and its relative
// priority. The lip-sync code decides how they play; this type only stores them.
#include <cstdint>

#include "anim/AnimOrChore.h"
#include "core/container/Map.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/MetaOperation.h"

class MetaClassDescription;
class MetaMemberDescription;

class PhonemeTable {
public:
    struct PhonemeEntry {
        // Members "mAnimation" and "mRelativePriority"; no operations.
        static void InitMetaClassDescription(MetaClassDescription& d);

        AnimOrChore mAnimation;
        int32_t mRelativePriority = 0;
    };

    // Type tag "ptable"; members "mName" (member flag 0x20) and "mAnimations"; operations 20
    // (member-wise, answering 0 or 1) and 22 (SetObjectName: the table takes the name).
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    static MetaOpResult MetaOperation_SetObjectName(void* pObj, MetaClassDescription* pDesc,
                                                    MetaMemberDescription* pMember, void* pUserData);

    String mName;
    Map<Symbol, PhonemeEntry> mAnimations;
};

QV_META_TYPE_NAME(PhonemeTable, "class PhonemeTable");
QV_META_TYPE_NAME(PhonemeTable::PhonemeEntry, "struct PhonemeTable::PhonemeEntry");
