#pragma once
// Constant Vector3 and Quaternion tracks with a compact stored form of their own: the
// quaternion as its 32-bit code, the vector as one packed word or an escape word followed by the
// three floats.
#include "anim/AnimationValueInterfaceBase.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "meta/MetaOperation.h"

class SingleVector3Value : public AnimationValueInterfaceBase {
public:
    // The escape word: the three floats follow.
    static constexpr uint32_t kUnpacked = 0xFFFFFFFFu;

    MetaClassDescription* GetValueClassDescription() override;
    void* GetValuePtr() override { return &mValue; }
    float GetContribution(float) override { return 1.0f; }
    bool IsConstant() override { return true; }
    MetaClassDescription* GetMetaClassDescription() override;

    // Reading: one word W. W = 0xFFFFFFFF: the vector follows in Vector3's stored form. Else
    // bits 30-31 pick the range R (1.0, 1.5, 2.0; 3 has no meaning and leaves the value as it
    // was) and x, y, z are the 10-bit codes q at bits 0, 10 and 20, each -R + 2R q / 1023.
    // Writing: the escape word and the three floats. Answers 1.
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    // One member, "Baseclass_AnimationValueInterfaceBase"; Serialize.
    static void InitMetaClassDescription(MetaClassDescription& d);

    Vector3 mValue;
};

class SingleQuaternionValue : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClassDescription() override;
    void* GetValuePtr() override { return &mValue; }
    float GetContribution(float) override { return 1.0f; }
    bool IsConstant() override { return true; }
    MetaClassDescription* GetMetaClassDescription() override;

    // One 32-bit word, the quaternion's compressed code (Quaternion::Compress32). Answers 1.
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    static void InitMetaClassDescription(MetaClassDescription& d);

    Quaternion mValue;
};

QV_META_TYPE_NAME(SingleVector3Value, "class SingleVector3Value");
QV_META_TYPE_NAME(SingleQuaternionValue, "class SingleQuaternionValue");
