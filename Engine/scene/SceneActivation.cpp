// Activation and deactivation: a loaded scene comes into play with one agent per record and
// leaves it with its agents destroyed and the runtime sets worth keeping left in the cache.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "anim/PlaybackController.h"
#include "core/console/ConsoleBase.h"
#include "resources/cache/CacheNameIndex.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/ScenePrefetch.h"

namespace {

// The referenced scene of a record, loaded on demand; null when there is none or it cannot load.
bool HasLoadableReference(const Scene::AgentInfo& info)
{
    const Handle<Scene>& ref = info.mhReferencedScene;
    if (ref.IsEmpty() || ref.GetTypeDescription() != GetMetaClassDescription<Scene>())
        return false;
    return ref.GetHandleObjectPointer() != nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// What the walks read first of a record itself: the links, the agent, the handles, the name and
// the scene set's keys, parents, entry and children.
constexpr size_t kRecordHotBytes = offsetof(Scene::AgentInfo, mAgentSceneProps) + offsetof(PropertySet, mPropVersion);
#pragma GCC diagnostic pop

// While one record is worked on, the record four ahead is asked for; the agent, the runtime
// set's entry and the scene set's first nodes of the one three ahead; the runtime set of the one
// two ahead; and that set's first nodes for the next. A record's agent is asked for by its
// address alone: a record may outlive its agent.
void PrefetchRecordsAhead(Scene::AgentInfo* next)
{
    using Records = LinkedList<Scene::AgentInfo>;
    Scene::AgentInfo* ahead[4] = {next, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4 && ahead[i - 1]; ++i)
        ahead[i] = Records::Next(ahead[i - 1]);
    if (ahead[0])
        ScenePrefetch::SetNodes(ScenePrefetch::SetOf(ahead[0]->mhAgentRuntimeProps.GetHandleObjectInfo()));
    if (ahead[1])
        if (const PropertySet* set = ScenePrefetch::SetOf(ahead[1]->mhAgentRuntimeProps.GetHandleObjectInfo()))
            ScenePrefetch::Bytes(set, ScenePrefetch::kSetHotBytes);
    if (Scene::AgentInfo* record = ahead[2]) {
        if (Agent* agent = record->mpAgent.Get())
            ScenePrefetch::Bytes(agent, sizeof(Agent));
        if (HandleObjectInfo* entry = record->mhAgentRuntimeProps.GetHandleObjectInfo())
            __builtin_prefetch(entry);
        ScenePrefetch::SetNodes(&record->mAgentSceneProps);
    }
    if (ahead[3])
        ScenePrefetch::Bytes(ahead[3], kRecordHotBytes);
}

// What the removal walk reads beyond that. Three records ahead: the slot telling whether the
// record's agent is live (asked for by its address alone), the runtime set's entry's second
// line, and of the record's scene set its entry, its first child and its child index (the
// runtime set leaves that set's children). Two ahead, the agent read (if live) asks for its node,
// its slot in the index by name and its first destroy callback.
void PrefetchRemovalAhead(Scene::AgentInfo* next)
{
    static_assert(sizeof(HandleObjectInfo) > 64, "the entry's second line is asked for");
    using Records = LinkedList<Scene::AgentInfo>;
    Scene::AgentInfo* second = next ? Records::Next(next) : nullptr;
    Scene::AgentInfo* third = second ? Records::Next(second) : nullptr;
    if (third) {
        if (Agent* agent = third->mpAgent.Get())
            Agent::PrefetchLiveSlot(agent);
        if (HandleObjectInfo* entry = third->mhAgentRuntimeProps.GetHandleObjectInfo())
            __builtin_prefetch(reinterpret_cast<const char*>(entry) + 64);
        const PropertySet& set = third->mAgentSceneProps;
        if (set.mpHandleObjectInfo)
            __builtin_prefetch(set.mpHandleObjectInfo);
        if (!set.mChildren.empty())
            __builtin_prefetch(&set.mChildren.front());
        __builtin_prefetch(&set.mChildIndex);
    }
    if (second)
        if (Agent* agent = second->mpAgent.Get())
            Agent::PrefetchRemoval(agent);
}

// The look-ups by name that making a record's agent costs: the agent's name in the index of
// agents, and the runtime set's name in the cache's index, both tables far larger than the
// caches once a scene has thousands of records. Three records ahead the names are hashed and
// their slots asked for; two ahead the cache entry in the slot; one ahead that entry's name,
// which the look-up compares, and the first lines of the set it holds, which the agent's
// making reads next. A record that has an agent or keeps a runtime set asks nothing.
class NameLookAhead {
public:
    explicit NameLookAhead(const Scene& scene) : mScene(scene)
    {
        if (ObjCacheMgr* cache = ObjCacheMgr::Get())
            mpIndex = &cache->GetNameIndex();
    }

    // Called with the record after the one being worked on.
    void Step(Scene::AgentInfo* next)
    {
        using Records = LinkedList<Scene::AgentInfo>;
        Scene::AgentInfo* third = next ? Records::Next(next) : nullptr;
        third = third ? Records::Next(third) : nullptr;
        mAhead[0] = mAhead[1];
        mAhead[1] = mAhead[2];
        mAhead[2] = Ahead{};
        if (third && !third->mpAgent) {
            Agent::PrefetchNameSlot(third->mAgentName);
            HandleObjectInfo* kept = third->mhAgentRuntimeProps.GetHandleObjectInfo();
            if (mpIndex && (!kept || kept == HandleObjectInfo::GetEmptyNameEntry())) {
                char name[kNameBytes];
                if (const size_t length = mScene.WriteRuntimePropertiesName(third->mAgentName, name, kNameBytes)) {
                    mAhead[2] = Ahead{CacheNameIndex::HashOf(std::string_view(name, length)), true};
                    mpIndex->PrefetchSlot(mAhead[2].mHash);
                }
            }
        }
        if (mAhead[1].mbAsks)
            mpIndex->PrefetchEntry(mAhead[1].mHash);
        // The set the entry holds is read as soon as the look-up has found it.
        if (mAhead[0].mbAsks)
            if (const PropertySet* set = ScenePrefetch::SetOf(mpIndex->PrefetchEntryName(mAhead[0].mHash)))
                ScenePrefetch::Bytes(set, ScenePrefetch::kSetHotBytes);
    }

private:
    struct Ahead {
        uint64_t mHash = 0;
        bool mbAsks = false;
    };
    // Longer names (rare) are not looked ahead.
    static constexpr size_t kNameBytes = 256;
    const Scene& mScene;
    const CacheNameIndex* mpIndex = nullptr;
    Ahead mAhead[3];  // one, two and three records ahead
};

void ModifyEntryCounts(HandleObjectInfo* entry, int delta)
{
    if (!entry)
        return;
    entry->ModifyHandleCount(delta);
    entry->ModifyLockCount(delta);
}

} // namespace

void Scene::Activate()
{
    if (mbActive) {
        ConsoleOut(kConsoleLevelNotice) << "Scene \"" << mName << "\" is already active, can't initialize twice!\n";
        return;
    }
    // A scene closed before may be opened again: its agents can be queued for destruction again.
    mbClosing = false;
    mbActivating = true;
    RetakeReferenceLocks();
    // An active scene cannot be unloaded.
    ModifyEntryCounts(mpCacheEntry, 1);
    // The base camera layer, named like the scene; it stays the last of the layers.
    PushCameraLayer(mName, 0);
    // The scene agent comes first, so the other agents can find it during their set-up.
    AgentInfo* own = FindAgentInfo(mName);
    if (own && !own->mpAgent)
        CreateAgent(own);
    LockReferencedScenes();
    CreateReferencedAgents();
    NameLookAhead names(*this);
    for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo>::Next(info)) {
        PrefetchRecordsAhead(LinkedList<AgentInfo>::Next(info));
        names.Step(LinkedList<AgentInfo>::Next(info));
        // Transient records get agents from scripts only; referenced ones come from their scene.
        if (info->mpAgent || info->IsTransient() || HasLoadableReference(*info))
            continue;
        CreateAgent(info);
    }
    mbActivating = false;
    mbActive = true;
    GetSceneList().AddTail(this);
    // Moves the scene to its place in priority order.
    SetRenderPriority(mRenderPriority);
    // Every new agent has its modules before the frame goes on.
    Agent::SetupPendingAgents();
    GetLightGroup("default", true);
}

void Scene::Deactivate()
{
    // Closing again from inside the close would destroy agents and free records that the walk
    // below still holds.
    if (IsClosing())
        return;
    mbClosing = true;
    mCameraChangeCallbacks.ClearElements();
    ForgetPendingOpen(this);
    // A scene out of play has no agents of its own to release; its destructor comes through
    // here, possibly while the cache tears down, so nothing is loaded and no record is touched.
    if (!mbActive) {
        DeleteLightGroups();
        DeleteCameraLayers();
        return;
    }
    PlaybackController::FreeUnreferenced();
    DeleteLightGroups();
    UnlockReferencedScenes();
    RemoveAllReferencedParents();
    DestroyQueuedAgents();

    // Destroy callbacks run scripts, which may move records behind the walk (AgentInsert): the
    // walk is repeated until no record holds a live agent. A closing scene makes no agents
    // (AddAgent), so each further pass has fewer to destroy and the passes end.
    for (bool destroyed = true; destroyed;) {
        destroyed = false;
        // A record may still point at an agent destroyed some other way (the agent code does not
        // know the records); such a pointer is dropped, never followed. Only agents alive when
        // the pass starts are taken: an agent a callback makes during the pass at the address
        // of one destroyed before is not the record's.
        const uint64_t passStart = Agent::GetCreationCount();
        const uint32_t movesAtStart = mRecordMoves;
        AgentInfo* info = mAgentList.GetHead();
        while (info) {
            AgentInfo* next = LinkedList<AgentInfo>::Next(info);
            PrefetchRecordsAhead(next);
            PrefetchRemovalAhead(next);
            if (info->mpAgent && !(Agent::IsLive(info->mpAgent.Get()) && info->mpAgent->mCreation < passStart))
                info->mpAgent = nullptr;
            if (info->mpAgent) {
                destroyed = true;
                info->mpAgent->DetachNodeHierarchy();
                info->ReleaseRuntimeProperties(this);
                Agent::Destroy(info->mpAgent);
                if (info->IsTransient()) {
                    mAgentList.Remove(info);
                    auto it = mAgentMap.find(info->mAgentName.LowerCaseCopy());
                    if (it != mAgentMap.end() && it->second == info)
                        mAgentMap.erase(it);
                    delete info;
                }
            }
            info = next;
        }
        // The walk left every record it passed without an agent. Only a record given an agent
        // since (which takes a new agent) or moved behind the walk can hold one now; with
        // neither, a further pass would find nothing and is not made.
        if (Agent::GetCreationCount() == passStart && mRecordMoves == movesAtStart)
            break;
    }
    PropertySet::ProcessPendingChanges();

    GetSceneList().Remove(this);
    DeleteCameraLayers();
    ModifyEntryCounts(mpCacheEntry, -1);
    mbActive = false;
    // Out of play, the scene and the scenes it reaches keep their references without locking
    // them: what stays locked is what open scenes reach.
    LendReachableReferenceLocks();
}
