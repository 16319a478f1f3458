#pragma once
// AnimatedValueInterface<T>: the typed interface of values that compute a value of type T and a
// contribution at a time. It keeps the last computed value and contribution; the derived
// classes compute them. It adds one operation after the base's, which nothing calls.
#include "anim/AnimationValueInterfaceBase.h"
#include "anim/AnimatedValueDescriptions.h"

template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClassDescription() override { return ::GetMetaClassDescription<T>(); }
    void* GetValuePtr() override { return &mValue; }
    float GetContribution(float) override { return mContribution; }
    MetaClassDescription* GetMetaClassDescription() override
    {
        return ::GetMetaClassDescription<AnimatedValueInterface<T>>();
    }
    // 14: does nothing.
    virtual void ReservedHook(void*, void*, void*, void*) {}

    // One member, "Baseclass_AnimationValueInterfaceBase"; no operations.
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        using Functions = Meta::AnimatedValueObjectFunctions<AnimatedValueInterface, AnimationValueInterfaceBase>;
        d.mpObjectFunctions = Functions::Get();
        AnimatedValueInterface probe;
        Meta::SetOnlyBaseMember(d, sMembers[0], "Baseclass_AnimationValueInterfaceBase",
                                Meta::BaseOffset<AnimatedValueInterface, AnimationValueInterfaceBase>(probe),
                                &::GetMetaClassDescription<AnimationValueInterfaceBase>);
    }

    float mContribution = 1.0f;
    T mValue{};

private:
    static inline MetaMemberDescription sMembers[1];
};

template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class AnimatedValueInterface", {MetaTypeName<T>::Get()});
        return sName;
    }
};
