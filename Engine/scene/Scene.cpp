// The scene object: construction, copy and destruction, its records, and the type descriptions
// of the scene and its record. The file form lives in SceneFile.cpp.
#include "scene/Scene.h"

#include <cstddef>

#include "core/console/ConsoleBase.h"
#include "core/uid/IdSlotTable.h"
#include "meta/ElementDescription.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaShell.h"
#include "scene/Agent.h"
#include "scene/SceneFile.h"
#include "scene/SceneKeyNames.h"

namespace {

// Operation ids the scene installs that have no name in the operation table.
constexpr int32_t kOpGetLength = 11;
constexpr int32_t kOpAcceptedA = 2;
constexpr int32_t kOpAcceptedB = 17;

MetaMemberDescription sSceneMembers[8];
MetaOperationDescription sSceneOps[7];
MetaMemberDescription sInfoMembers[3];
MetaOperationDescription sInfoOps[1];

// A scene lasts as long as whatever plays it: its length is one second.
MetaOpResult SceneGetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (pUserData)
        *static_cast<float*>(pUserData) = 1.0f;
    return eMetaOp_Succeed;
}

MetaOpResult SceneSetObjectName(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (!pObj || !pUserData)
        return eMetaOp_Fail;
    static_cast<Scene*>(pObj)->SetName(*static_cast<const String*>(pUserData));
    return eMetaOp_Succeed;
}

MetaOpResult SceneDebugName(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (!pObj || !pUserData)
        return eMetaOp_Fail;
    *static_cast<String*>(pUserData) = String("Scene: ") + static_cast<Scene*>(pObj)->GetName();
    return eMetaOp_Succeed;
}

// A file that names its own scene among the referenced ones would lock its own entry for good;
// that reference is dropped as soon as the scene knows its entry.
MetaOpResult SceneSetCacheEntry(void* pObj, MetaClassDescription*, MetaMemberDescription*, void* pUserData)
{
    if (!pObj)
        return eMetaOp_Fail;
    auto* scene = static_cast<Scene*>(pObj);
    auto* entry = static_cast<HandleObjectInfo*>(pUserData);
    scene->mpCacheEntry = entry;
    DCArray<HandleLock<Scene>>& refs = scene->mReferencedScenes;
    for (int32_t i = refs.GetSize(); entry && i-- > 0;) {
        if (refs[i].GetHandleObjectInfo() != entry)
            continue;
        ConsoleOut(kConsoleLevelNotice) << "Scene: \"" << entry->mObjectName
                                        << "\" names itself as a referenced scene; the reference is dropped\n";
        if (scene->mbReferenceLocksLent)
            entry->ModifyLockCount(1);
        refs.RemoveElement(i);
    }
    return eMetaOp_Succeed;
}

} // namespace

Scene::Scene() { mSlotId = GetObjectSlotTable2().Acquire(this); }

Scene::Scene(const Scene& other)
    : ListNode<Scene>(), mbHidden(other.mbHidden), mName(other.mName), mReferencedScenes(other.mReferencedScenes),
      mbAfterEffectEnabled(other.mbAfterEffectEnabled), mGlowClearColor(other.mGlowClearColor)
{
    mSlotId = GetObjectSlotTable2().Acquire(this);
}

Scene::~Scene()
{
    Deactivate();
    DeleteLightGroups();
    DeleteCameraLayers();
    // A freed record's set leaves its parents' child lists; sets that inherit from it find an
    // empty entry afterwards. Nothing is loaded here: the cache may be tearing down.
    while (AgentInfo* info = mAgentList.GetHead()) {
        mAgentList.Remove(info);
        delete info;
    }
    mAgentMap.clear();
    mpCacheEntry = nullptr;
    mhWalkBoxes.Clear();
    mAgentsToDestroy.ClearElements();
    RetakeReferenceLocks();
    mReferencedScenes.ClearElements();
    mCameraChangeCallbacks.ClearElements();
    if (mSlotId)
        GetObjectSlotTable2().Release(mSlotId);
    mSlotId = 0;
}

Handle<Scene> Scene::GetHandle() const
{
    if (!mpCacheEntry)
        return Handle<Scene>();
    return Handle<Scene>(Ptr<HandleObjectInfo>(mpCacheEntry));
}

Scene::AgentInfo* Scene::FindAgentInfo(const String& name)
{
    auto it = mAgentMap.find(name.LowerCaseCopy());
    return it == mAgentMap.end() ? nullptr : it->second;
}

Ptr<Agent> Scene::GetSceneAgent()
{
    AgentInfo* info = FindAgentInfo(mName);
    return info ? info->mpAgent : Ptr<Agent>();
}

// ---- Type descriptions ----

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void Scene::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "scene";
    MetaMemberDescription* m = sSceneMembers;
    Meta::SetMember(m[0], d, "mTimeScale", offsetof(Scene, mTimeScale), &GetMetaClassDescription<float>,
                    MemberFlag_NotSerialized);
    Meta::SetMember(m[1], d, "mbActive", offsetof(Scene, mbActive), &GetMetaClassDescription<bool>,
                    MemberFlag_NotSerialized);
    Meta::SetMember(m[2], d, "mbHidden", offsetof(Scene, mbHidden), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[3], d, "mName", offsetof(Scene, mName), &GetMetaClassDescription<String>);
    Meta::SetMember(m[4], d, "mAgentList", offsetof(Scene, mAgentList),
                    &GetMetaClassDescription<LinkedList<AgentInfo>>, MemberFlag_NotSerialized);
    Meta::SetMember(m[5], d, "mReferencedScenes", offsetof(Scene, mReferencedScenes),
                    &GetMetaClassDescription<DCArray<HandleLock<Scene>>>);
    Meta::SetMember(m[6], d, "mbAfterEffectEnabled", offsetof(Scene, mbAfterEffectEnabled),
                    &GetMetaClassDescription<bool>);
    Meta::SetMember(m[7], d, "mGlowClearColor", offsetof(Scene, mGlowClearColor), &GetMetaClassDescription<Color>);
    Meta::LinkMembers(d, m, 8);

    MetaOperationDescription* ops = sSceneOps;
    ops[0] = {eMetaOpSerialize, &SceneFile::SerializeScene, nullptr};
    ops[1] = {kOpGetLength, &SceneGetLength, nullptr};
    ops[2] = {eMetaOpSetObjectName, &SceneSetObjectName, nullptr};
    ops[3] = {eMetaOpGetDebugName, &SceneDebugName, nullptr};
    ops[4] = {eMetaOpSetHandleObjectInfo, &SceneSetCacheEntry, nullptr};
    ops[5] = {kOpAcceptedA, &Meta::MetaOperation_SucceedNoEffect, nullptr};
    ops[6] = {kOpAcceptedB, &Meta::MetaOperation_SucceedNoEffect, nullptr};
    Meta::InstallOperations(d, ops, 7);
}

void Scene::AgentInfo::InitMetaClassDescription(MetaClassDescription& d)
{
    MetaMemberDescription* m = sInfoMembers;
    // Every object pointer shares the one pointer description, which is never written.
    Meta::SetMember(m[0], d, "mpAgent", offsetof(AgentInfo, mpAgent), &GetElementClassDescription<Ptr<Agent>>);
    Meta::SetMember(m[1], d, "mAgentName", offsetof(AgentInfo, mAgentName), &GetMetaClassDescription<String>);
    Meta::SetMember(m[2], d, "mAgentSceneProps", offsetof(AgentInfo, mAgentSceneProps),
                    &GetMetaClassDescription<PropertySet>);
    Meta::LinkMembers(d, m, 3);
    sInfoOps[0] = {eMetaOpSerialize, &SceneFile::SerializeAgentInfo, nullptr};
    Meta::InstallOperations(d, sInfoOps, 1);
}
#pragma GCC diagnostic pop

bool Scene::AgentInfo::IsTransient()
{
    bool transient = false;
    return mAgentSceneProps.GetKeyValue<bool>(SceneKeyNames::kTransient, transient, true) && transient;
}
