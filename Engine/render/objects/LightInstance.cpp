#include "render/objects/LightInstance.h"

#include <cstddef>

#include "meta/ElementDescription.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "propset/PropertySet.h"
#include "render/objects/LightGroup.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

LightInstance::LightInstance(const Ptr<Agent>& agent) : mpAgent(agent)
{
    mpNode = agent ? agent->mpNode.Get() : nullptr;
    mpScene = agent ? agent->mpScene.Get() : nullptr;
    if (PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr) {
        BindKeys(*props);
        props->CallCallbacksOfOwner(this);
    }
    if (mpScene)
        mpScene->AddLight(this);
}

LightInstance::~LightInstance()
{
    if (mpScene)
        mpScene->RemoveLight(this);
    // An unloaded set holds no callbacks; it is never loaded here, since it may be on its way
    // out with the cache.
    if (mpAgent && mpAgent->mhProps.IsLoaded())
        if (PropertySet* props = PropertySet::FromHandle(mpAgent->mhProps))
            props->RemoveAllCallbacks(this);
    mpAgent = nullptr;
}

// offsetof on a class with non-trivial members is conditionally supported; every compiler the
// engine builds with gives the plain layout offset, which is what the description records.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void LightInstance::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMembers[8];
    MetaMemberDescription* m = sMembers;
    using T = LightInstance;
    // The agent carries the light and has no stored form here.
    Meta::SetMember(m[0], d, "mpAgent", offsetof(T, mpAgent), &GetElementClassDescription<Ptr<Agent>>,
                    MemberFlag_NotSerialized);
    Meta::SetMember(m[1], d, "mColor", offsetof(T, mColor), &GetMetaClassDescription<Color>);
    Meta::SetMember(m[2], d, "mIntensity", offsetof(T, mIntensity), &GetMetaClassDescription<float>);
    Meta::SetMember(m[3], d, "mMaxDistance", offsetof(T, mMaxDistance), &GetMetaClassDescription<float>);
    Meta::SetMember(m[4], d, "mDimmer", offsetof(T, mDimmer), &GetMetaClassDescription<float>);
    // An int in the layout of LightType, whose one member is that int.
    static_assert(sizeof(LightType) == sizeof(int) && offsetof(LightType, mLightType) == 0);
    Meta::SetMember(m[5], d, "mLightType", offsetof(T, mLightType), &GetMetaClassDescription<LightType>);
    Meta::SetMember(m[6], d, "mGroups", offsetof(T, mGroupNames), &GetMetaClassDescription<Set<String>>);
    Meta::SetMember(m[7], d, "mbDynamicOnLightMap", offsetof(T, mbDynamicOnLightMap),
                    &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, m, 8);
}
#pragma GCC diagnostic pop

Vector3 LightInstance::GetWorldPosition() const { return mpNode ? mpNode->GetWorldPosition() : Vector3(); }

Vector3 LightInstance::GetDirection() const
{
    return mpNode ? mpNode->GetWorldQuaternion() * Vector3(0.0f, 0.0f, 1.0f) : Vector3(0.0f, 0.0f, 1.0f);
}

Vector3 LightInstance::GetShaderPosition() const
{
    switch (mLightType) {
    case LightType::kPoint:
    case LightType::kAmbient: return GetWorldPosition();
    case LightType::kDirectional: return GetWorldPosition() - GetDirection() * 1000.0f;
    default: return Vector3();
    }
}

void LightInstance::SetMaxDistance(float distance) { mMaxDistance = distance > mMinDistance ? distance : mMinDistance; }

void LightInstance::SetMinDistance(float distance) { mMinDistance = distance < mMaxDistance ? distance : mMaxDistance; }

void LightInstance::SetGroups(const Set<String>& groups)
{
    if (mpScene) {
        for (const String& name : mGroupNames)
            if (LightGroup* group = mpScene->GetLightGroup(name, false))
                group->RemoveLight(this);
    }
    if (&groups != &mGroupNames)
        mGroupNames = groups;
    if (!mpScene)
        return;
    for (const String& name : mGroupNames)
        if (LightGroup* group = mpScene->GetLightGroup(name, true))
            group->AddLight(this);
}
