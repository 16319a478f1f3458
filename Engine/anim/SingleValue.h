#pragma once
// SingleValue<T>: a constant track. Its stored form is the value alone.
#include "anim/AnimationValueInterfaceBase.h"
#include "anim/AnimatedValueDescriptions.h"
#include "meta/MetaOperations.h"

template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClassDescription() override { return ::GetMetaClassDescription<T>(); }
    void* GetValuePtr() override { return &mValue; }
    float GetContribution(float) override { return 1.0f; }
    bool IsConstant() override { return true; }
    MetaClassDescription* GetMetaClassDescription() override { return ::GetMetaClassDescription<SingleValue<T>>(); }

    // Serialize (20): T's Serialize (installed, else the default) on the value, with the same
    // stream; the name and flags are not stored and no length word surrounds the value. Answers
    // 1 whatever T's operation answered.
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription*, MetaMemberDescription*,
                                                void* pUserData)
    {
        auto* value = static_cast<SingleValue*>(pObj);
        Meta::PerformOperation(&value->mValue, ::GetMetaClassDescription<T>(), nullptr, eMetaOpSerialize, pUserData);
        return eMetaOp_Succeed;
    }

    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        using Functions = Meta::AnimatedValueObjectFunctions<SingleValue, AnimationValueInterfaceBase>;
        d.mpObjectFunctions = Functions::Get();
        sOps[0] = {eMetaOpSerialize, &MetaOperation_Serialize, nullptr};
        Meta::InstallOperations(d, sOps, 1);
        SingleValue probe;
        Meta::SetOnlyBaseMember(d, sMembers[0], "Baseclass_AnimationValueInterfaceBase",
                                Meta::BaseOffset<SingleValue, AnimationValueInterfaceBase>(probe),
                                &::GetMetaClassDescription<AnimationValueInterfaceBase>);
    }

    T mValue{};

private:
    static inline MetaMemberDescription sMembers[1];
    static inline MetaOperationDescription sOps[1];
};

template <class T>
struct MetaTypeName<SingleValue<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class SingleValue", {MetaTypeName<T>::Get()});
        return sName;
    }
};
