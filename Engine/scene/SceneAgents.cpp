// The agents of an active scene: one per record, each with its runtime property set in the object
// cache; the agents taken from referenced scenes; agents destroyed at a script's request; and the
// decision, when an agent goes, whether its runtime set is worth keeping.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "propset/RuntimeProperties.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneReferences.h"
#include "scene/SceneKeyNames.h"

namespace {

using namespace SceneKeyNames;

// The keys the set holds itself; a removed key stays in the map until the pending changes run.
int CountOwnKeys(const PropertySet& set)
{
    int count = 0;
    for (const auto& item : set.mKeyMap)
        if (!(item.second->mFlags & PropertySet::KeyInfo::eRemoved))
            ++count;
    return count;
}

// The key the set holds itself, or null.
PropertySet::KeyInfo* OwnKey(PropertySet& set, Symbol key)
{
    PropertySet::KeyInfo** local = set.mKeyMap.Find(key);
    return local && !((*local)->mFlags & PropertySet::KeyInfo::eRemoved) ? *local : nullptr;
}

// The runtime set a record had before, when it may serve again: its entry was unloaded by the
// cache (it comes back on access) or its set is in memory or loads.
bool CanReuseRuntimeSet(const Handle<PropertySet>& handle)
{
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    if (!entry || handle.IsEmpty())
        return false;
    return (entry->mFlags & HandleObjectInfo::eUnloaded) || PropertySet::FromHandle(handle);
}

// Links the chain of referenced records for one agent name: walking the references depth first
// from the scene, a record of a scene W points at the next scene X referenced by W that holds the
// agent too. Each scene is visited once, so references that loop end.
void LinkReferencedChain(Scene* scene, const String& agentName, std::vector<const Scene*>& visited)
{
    for (const HandleLock<Scene>& ref : scene->mReferencedScenes) {
        Scene* next = SceneReferences::LoadScene(ref);
        if (!next || std::find(visited.begin(), visited.end(), next) != visited.end())
            continue;
        visited.push_back(next);
        Scene::AgentInfo* own = scene->FindAgentInfo(agentName);
        if (own && next->FindAgentInfo(agentName))
            own->mhReferencedScene = ref;
        LinkReferencedChain(next, agentName, visited);
    }
}

} // namespace

String Scene::GetRuntimePropertiesName(const String& agentName) const
{
    // Built in one buffer: each agent of an activation asks for its name.
    static constexpr std::string_view kTail = "\" Runtime Properties";
    String name;
    name.reserve(agentName.size() + mName.size() + 2 + kTail.size());
    name += '"';
    name += agentName;
    name += ':';
    name += mName;
    name += kTail;
    return name;
}

size_t Scene::WriteRuntimePropertiesName(const String& agentName, char* out, size_t capacity) const
{
    static constexpr std::string_view kTail = "\" Runtime Properties";
    const size_t length = agentName.size() + mName.size() + 2 + kTail.size();
    if (length > capacity)
        return 0;
    *out++ = '"';
    std::memcpy(out, agentName.data(), agentName.size());
    out += agentName.size();
    *out++ = ':';
    std::memcpy(out, mName.data(), mName.size());
    out += mName.size();
    std::memcpy(out, kTail.data(), kTail.size());
    return length;
}

void Scene::CreateAgent(AgentInfo* info)
{
    if (!info)
        return;
    Ptr<Agent> agent = Agent::Create(info->mAgentName, Ptr<Scene>(this));
    if (!agent)
        return;
    info->mpAgent = agent;
    info->mAgentSceneProps.mPropertyFlags.Set(SceneReferences::kSceneOwnedPropertySet);

    if (!CanReuseRuntimeSet(info->mhAgentRuntimeProps))
        info->mhAgentRuntimeProps = GetOrCreateRuntimePropertySet(GetRuntimePropertiesName(info->mAgentName));
    PropertySet* runtime = PropertySet::FromHandle(info->mhAgentRuntimeProps);
    if (!runtime) {
        // A kept set that no longer loads: the agent starts from a fresh one.
        info->mhAgentRuntimeProps = GetOrCreateRuntimePropertySet(GetRuntimePropertiesName(info->mAgentName));
        runtime = PropertySet::FromHandle(info->mhAgentRuntimeProps);
    }
    if (runtime) {
        runtime->ClearParents();
        runtime->AddParent(info->mAgentSceneProps.GetHandle(), false);
    }
    if (SceneReferences::LoadScene(info->mhReferencedScene)) {
        info->AddReferencedParents();
        agent->mbReferenced = true;
    }
    if (runtime && ((mFlags & kExcludeFromSaveGames) || info->IsTransient()))
        runtime->mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
    agent->mhProps = info->mhAgentRuntimeProps;

    Vector3 position(0.0f, 0.0f, 0.0f);
    Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (runtime) {
        runtime->GetKeyValue<Vector3>(kStartPosition, position, true);
        runtime->GetKeyValue<Quaternion>(kStartRotation, rotation, true);
    }
    if (Node* node = agent->GetNode()) {
        node->SetLocalPosition(position);
        node->SetLocalQuaternion(rotation);
    }
}

void Scene::CreateReferencedAgents()
{
    // An inactive scene gets its referenced agents when it comes into play.
    if (!mbActive && !mbActivating)
        return;
    for (int32_t i = 0; i < mReferencedScenes.GetSize(); ++i) {
        // Held: the loads below may flush unlocked scenes.
        HandleLock<Scene> held(mReferencedScenes[i]);
        Scene* source = SceneReferences::LoadScene(held);
        if (!source || source == this)
            continue;
        for (AgentInfo* theirs = source->mAgentList.GetHead(); theirs;
             theirs = LinkedList<AgentInfo>::Next(theirs)) {
            const String name = theirs->mAgentName;
            std::vector<const Scene*> visited{this};
            LinkReferencedChain(this, name, visited);

            AgentInfo* info = FindAgentInfo(name);
            if (!info) {
                info = new AgentInfo;
                info->mAgentName = name;
                info->mhReferencedScene = held;
                mAgentList.AddTail(info);
                mAgentMap[name.LowerCaseCopy()] = info;
            }
            if (info->mpAgent) {
                ConsoleOut(kConsoleLevelNotice) << "Scene::CreateReferencedAgents: An agent named \"" << name
                                                << "\" already exists\n";
                ConsoleOut(kConsoleLevelNotice) << "Scene::CreateReferencedAgents: Can't create referenced agent.\n";
                continue;
            }
            if (!SceneReferences::LoadScene(info->mhReferencedScene))
                info->mhReferencedScene = held;
            CreateAgent(info);
        }
    }
}

void Scene::QueueAgentDestroy(const Ptr<Agent>& agent)
{
    if (mbClosing || !agent)
        return;
    const WeakRef ref(agent.Get());
    for (const WeakRef& queued : mAgentsToDestroy)
        if (queued == ref)
            return;
    if (mAgentsToDestroy.GetSize() == mAgentsToDestroy.GetCapacity())
        mAgentsToDestroy.Reallocate(mAgentsToDestroy.GetCapacity() + std::max(mAgentsToDestroy.GetCapacity(), 10));
    mAgentsToDestroy.Add(ref);
}

void Scene::DestroyQueuedAgents()
{
    // Taken first: a destroy callback may queue further agents, which wait for the next pass.
    std::vector<WeakRef> queued(mAgentsToDestroy.begin(), mAgentsToDestroy.end());
    mAgentsToDestroy.ClearElements();
    for (const WeakRef& ref : queued) {
        Agent* agent = ref.Resolve();
        if (!agent)
            continue;
        AgentInfo* info = FindAgentInfo(agent->mName);
        if (!info)
            continue;
        mAgentList.Remove(info);
        auto it = mAgentMap.find(info->mAgentName.LowerCaseCopy());
        if (it != mAgentMap.end() && it->second == info)
            mAgentMap.erase(it);
        // The record's pointer is followed only when it is the queued agent or still alive.
        if (info->mpAgent && info->mpAgent.Get() != agent && !Agent::IsLive(info->mpAgent.Get()))
            info->mpAgent = nullptr;
        if (info->mpAgent) {
            info->mpAgent->DetachNodeHierarchy();
            info->ReleaseRuntimeProperties(this);
            Agent::Destroy(info->mpAgent);
        }
        delete info;
    }
}

void Scene::AgentInfo::ReleaseRuntimeProperties(Scene* scene)
{
    PropertySet* runtime = PropertySet::FromHandle(mhAgentRuntimeProps);
    if (!runtime)
        return;
    const bool transient = IsTransient();
    if (transient)
        runtime->ClearKeys(true);

    bool release = transient || (scene && (scene->mFlags & kExcludeFromSaveGames));
    if (!release && CountOwnKeys(*runtime) == 0) {
        release = true;
    } else if (!release) {
        runtime->RemoveRedundantKeys();
        // A set whose one key is the visibility it starts with holds nothing worth keeping; any
        // other single key is the player's progress and stays. That key is the set's own, so
        // its value is read where it was found.
        PropertySet::KeyInfo* own = CountOwnKeys(*runtime) == 1 ? OwnKey(*runtime, kRuntimeVisible) : nullptr;
        const bool* ownValue = own ? own->GetValuePtr<bool>() : nullptr;
        const bool visible = ownValue && *ownValue;
        bool startVisible = false;
        release = ownValue && runtime->GetKeyValue<bool>(kStartVisibility, startVisible, true) && visible == startVisible;
    }
    runtime->ClearParents();
    if (release) {
        // The record's handle goes after the release: the entry sees the same counts and flags
        // as when a copy held it through the release, without the copy's two count changes.
        ReleaseRuntimePropertySet(mhAgentRuntimeProps);
        mhAgentRuntimeProps.Clear();
    }
}
