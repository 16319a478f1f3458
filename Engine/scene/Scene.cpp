#include "scene/Scene.h"

#include "core/uid/IdSlotTable.h"
#include "meta/MetaClassDescription.h"
#include "scene/Agent.h"

Scene::Scene() { mSlotId = GetObjectSlotTable2().Acquire(this); }

Scene::Scene(const Scene& other)
    : ListNode<Scene>(), mTimeScale(other.mTimeScale), mbActive(false), mbHidden(other.mbHidden), mName(other.mName),
      mReferencedScenes(other.mReferencedScenes), mbAfterEffectEnabled(other.mbAfterEffectEnabled),
      mGlowClearColor(other.mGlowClearColor)
{
    mSlotId = GetObjectSlotTable2().Acquire(this);
}

Scene::~Scene()
{
    Deactivate();
    while (AgentInfo* info = mAgentList.GetHead()) {
        mAgentList.Remove(info);
        delete info;
    }
    mAgentMap.clear();
    if (mSlotId)
        GetObjectSlotTable2().Release(mSlotId);
}

void Scene::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "scene"; }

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

void Scene::AgentInfo::InitMetaClassDescription(MetaClassDescription&) {}
