#pragma once
// AnimationMixer<T,N>: the per-target blend of the values that currently drive one value of type
// T. Its inputs are pooled records, kept in order of their controllers' priority, highest first
// (among equal priorities the input added last comes first). N = 1 marks the second Vector3
// mixer, a distinct type with its own description.
//
// The blend of several inputs belongs to the animation player; until it runs here, a mix follows
// the first (highest-priority) input whose value is of type T, weighted by the contribution it
// was added with and by its own contribution.
#include <type_traits>

#include "anim/AnimationMixerValueInfo.h"
#include "anim/AnimationValueInterfaceBase.h"
#include "core/container/LinkedList.h"
#include "core/memory/EngineHeap.h"
#include "anim/AnimatedValueDescriptions.h"
#include "meta/MetaOperations.h"
#include "resources/cache/HandleDescriptions.h"

template <class T, int N = 0>
class AnimationMixer : public AnimationValueInterfaceBase {
public:
    // Empty name, flags 0, no input, contribution 0.
    AnimationMixer() = default;
    // Copies the name, flags, contribution and value; the copy starts without inputs, since each
    // mixer returns its own records to the pool.
    AnimationMixer(const AnimationMixer& other)
        : AnimationValueInterfaceBase(other), mContribution(other.mContribution), mValue(other.mValue)
    {
    }
    AnimationMixer& operator=(const AnimationMixer&) = delete;
    ~AnimationMixer() override { FreeValueInfos(); }

    MetaClassDescription* GetValueClassDescription() override { return ::GetMetaClassDescription<T>(); }
    void* GetValuePtr() override { return &mValue; }
    void ComputeValue(float time) override;
    float GetContribution(float) override { return mContribution; }
    // Adds an input under its controller (which must not be null); the record holds one
    // reference on the controller.
    void AddValue(PlaybackController* pController, AnimationValueInterfaceBase* pValue, float contribution,
                  void* pUnused) override;
    // Removes the first input of the controller; none, nothing.
    void RemoveValue(PlaybackController* pController) override;
    MetaClassDescription* GetMetaClassDescription() override
    {
        return ::GetMetaClassDescription<AnimationMixer<T, N>>();
    }

    // Removes every input, releasing each controller and returning each record.
    void FreeValueInfos()
    {
        while (AnimationMixerValueInfo* pInfo = mValueList.GetHead()) {
            mValueList.Remove(pInfo);
            AnimationMixerValueInfo::GetPool().Free(pInfo, true);
        }
    }

    // CreateAnimMixer (7) of T's description: a new empty mixer from the engine heap stored in
    // the result slot (null when the heap has none); answers 1 either way.
    static MetaOpResult MetaOperation_CreateAnimMixer(void*, MetaClassDescription*, MetaMemberDescription*,
                                                      void* pUserData)
    {
        auto** ppResult = static_cast<AnimationValueInterfaceBase**>(pUserData);
        void* storage = EngineHeap::Alloc(sizeof(AnimationMixer));
        AnimationValueInterfaceBase* pMixer = storage ? new (storage) AnimationMixer() : nullptr;
        if (ppResult)
            *ppResult = pMixer;
        else if (pMixer)
            delete pMixer;
        return eMetaOp_Succeed;
    }

    // One member, "Baseclass_AnimationValueInterfaceBase"; no operations.
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        d.mpObjectFunctions = Meta::AnimatedValueObjectFunctions<AnimationMixer, AnimationValueInterfaceBase>::Get();
        AnimationMixer probe;
        Meta::SetOnlyBaseMember(d, sMembers[0], "Baseclass_AnimationValueInterfaceBase",
                                Meta::BaseOffset<AnimationMixer, AnimationValueInterfaceBase>(probe),
                                &::GetMetaClassDescription<AnimationValueInterfaceBase>);
    }

    LinkedList<AnimationMixerValueInfo> mValueList;
    float mContribution = 0.0f;
    T mValue{};

private:
    static inline MetaMemberDescription sMembers[1];
};

template <class T, int N>
void AnimationMixer<T, N>::AddValue(PlaybackController* pController, AnimationValueInterfaceBase* pValue,
                                    float contribution, void*)
{
    if (!pController)
        return;
    AnimationMixerValueInfo* pInfo = AnimationMixerValueInfo::GetPool().Alloc(true);
    if (!pInfo)
        return;
    pInfo->mpController = pController;
    pInfo->mpValue = pValue;
    pInfo->mScale = contribution;
    AnimationMixerValueInfo* pPosition = mValueList.GetHead();
    while (pPosition && pPosition->mpController->mPriority > pController->mPriority)
        pPosition = LinkedList<AnimationMixerValueInfo>::Next(pPosition);
    mValueList.Insert(pPosition, pInfo);
}

template <class T, int N>
void AnimationMixer<T, N>::RemoveValue(PlaybackController* pController)
{
    for (AnimationMixerValueInfo* pInfo = mValueList.GetHead(); pInfo;
         pInfo = LinkedList<AnimationMixerValueInfo>::Next(pInfo)) {
        if (pInfo->mpController.Get() == pController) {
            mValueList.Remove(pInfo);
            AnimationMixerValueInfo::GetPool().Free(pInfo, true);
            return;
        }
    }
}

template <class T, int N>
void AnimationMixer<T, N>::ComputeValue(float)
{
    mContribution = 0.0f;
    MetaClassDescription* valueDesc = ::GetMetaClassDescription<T>();
    for (AnimationMixerValueInfo* pInfo = mValueList.GetHead(); pInfo;
         pInfo = LinkedList<AnimationMixerValueInfo>::Next(pInfo)) {
        AnimationValueInterfaceBase* pValue = pInfo->mpValue;
        if (!pValue || pValue->GetValueClassDescription() != valueDesc)
            continue;
        pValue->ComputeValue(pInfo->mpController->mTime);
        const T* pResult = static_cast<const T*>(pValue->GetValuePtr());
        if (!pResult)
            continue;
        mValue = *pResult;
        mContribution = pInfo->mScale * pValue->GetContribution(1.0f);
        return;
    }
}

template <class T, int N>
struct MetaTypeName<AnimationMixer<T, N>> {
    static const char* Get()
    {
        static const char* sName =
            Meta::ComposeTemplateName("class AnimationMixer", {MetaTypeName<T>::Get(), N == 0 ? "0" : "1"});
        return sName;
    }
};

namespace Meta {
// Gives Handle<X>'s CreateAnimMixer (installed with the handle's other operations by the cache
// layer) its body: an empty AnimationMixer<Handle<X>>. The start-up registration binds every
// handle type it describes; binding again changes nothing.
template <class X>
void BindHandleAnimMixer()
{
    HandleMeta::TypedOps<X>::spCreateAnimMixer = &AnimationMixer<Handle<X>, 0>::MetaOperation_CreateAnimMixer;
}

template <class T>
struct HandleOfResource : std::false_type {};
template <class X>
struct HandleOfResource<Handle<X>> : std::true_type {
    using Resource = X;
};

// Installs CreateAnimMixer (7) on T's description (describing T when it is first touched): the
// operation makes an empty AnimationMixer<T,0>. A handle type's description has the operation
// in its place already; it is bound to the mixer. A second run changes nothing.
template <class T>
void InstallCreateAnimMixer()
{
    if constexpr (HandleOfResource<T>::value) {
        BindHandleAnimMixer<typename HandleOfResource<T>::Resource>();
        GetMetaClassDescription<T>();
    } else {
        static MetaOperationDescription sRecord;
        sRecord.mId = eMetaOpCreateAnimMixer;
        sRecord.mpOpFn = &AnimationMixer<T, 0>::MetaOperation_CreateAnimMixer;
        GetMetaClassDescription<T>()->InstallSpecializedMetaOperation(&sRecord);
    }
}
} // namespace Meta
