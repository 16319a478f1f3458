// Referenced scenes: scenes whose agents this scene also holds. A scene keeps a locking handle on
// each; an active scene also locks every scene reachable through them, so none is unloaded while
// it is in play. Records of the same agent down the chain of referenced scenes lend their scene
// properties as parents. Every walk keeps a visited set, so references that loop end.
#include "scene/SceneReferences.h"

#include <algorithm>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "scene/Scene.h"

Scene* SceneReferences::LoadScene(const HandleBase& handle)
{
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<Scene>())
        return nullptr;
    return static_cast<Scene*>(handle.GetHandleObjectPointer());
}

namespace {

using SceneReferences::LoadScene;

using VisitedScenes = std::vector<const Scene*>;

// The scene behind a handle when it is in memory; nothing is loaded.
Scene* LoadedScene(const HandleBase& handle)
{
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    if (!entry || entry->mpObjectDescription != GetMetaClassDescription<Scene>())
        return nullptr;
    return static_cast<Scene*>(entry->mpObject);
}

// True when the scene was visited already; marks it otherwise.
bool AlreadyVisited(VisitedScenes& visited, const Scene* scene)
{
    if (std::find(visited.begin(), visited.end(), scene) != visited.end())
        return true;
    visited.push_back(scene);
    return false;
}

// Raises each referenced scene's lock by one, loading it, then walks its own references. The
// lock is taken before the load, so nothing the load flushes can be a scene of the walk.
void LockWalk(const DCArray<HandleLock<Scene>>& refs, int32_t count, VisitedScenes& visited)
{
    for (int32_t i = 0; i < count; ++i) {
        HandleObjectInfo* entry = refs[i].GetHandleObjectInfo();
        if (!entry || entry->mpObjectDescription != GetMetaClassDescription<Scene>())
            continue;
        entry->ModifyLockCount(1);
        Scene* scene = LoadScene(refs[i]);
        if (!scene || AlreadyVisited(visited, scene)) {
            entry->ModifyLockCount(-1);
            continue;
        }
        scene->RetakeReferenceLocks();
        LockWalk(scene->mReferencedScenes, scene->mReferencedScenes.GetSize(), visited);
    }
}

// Lowers what LockWalk raised over the same references. A locked scene stays in memory, so a
// scene not in memory was not locked. Its own references go first, while it is still locked.
void UnlockWalk(const DCArray<HandleLock<Scene>>& refs, int32_t count, VisitedScenes& visited)
{
    for (int32_t i = 0; i < count; ++i) {
        Scene* scene = LoadedScene(refs[i]);
        if (!scene || AlreadyVisited(visited, scene))
            continue;
        UnlockWalk(scene->mReferencedScenes, scene->mReferencedScenes.GetSize(), visited);
        refs[i].GetHandleObjectInfo()->ModifyLockCount(-1);
    }
}

// Gives back the locks of the references of every scene in memory reachable through them.
void LendWalk(const DCArray<HandleLock<Scene>>& refs, VisitedScenes& visited)
{
    for (const HandleLock<Scene>& ref : refs) {
        Scene* scene = LoadedScene(ref);
        if (!scene || AlreadyVisited(visited, scene))
            continue;
        scene->LendReferenceLocks();
        LendWalk(scene->mReferencedScenes, visited);
    }
}

// Keeps the walking scene's own entry locked while the walk loads others, so that the memory the
// loads free is never the scene itself.
class HoldEntry {
public:
    explicit HoldEntry(HandleObjectInfo* entry) : mpEntry(entry)
    {
        if (mpEntry)
            mpEntry->ModifyLockCount(1);
    }
    ~HoldEntry()
    {
        if (mpEntry)
            mpEntry->ModifyLockCount(-1);
    }
    HoldEntry(const HoldEntry&) = delete;
    HoldEntry& operator=(const HoldEntry&) = delete;

private:
    HandleObjectInfo* mpEntry;
};

// The record of the same agent in the record's referenced scene (loaded on demand), or null.
Scene::AgentInfo* NextInChain(Scene::AgentInfo& info)
{
    Scene* next = LoadScene(info.mhReferencedScene);
    Scene::AgentInfo* found = next ? next->FindAgentInfo(info.mAgentName) : nullptr;
    return found == &info ? nullptr : found;
}

// The records of the agent down the chain, starting with the record itself; a record met twice
// ends it.
std::vector<Scene::AgentInfo*> ChainOf(Scene::AgentInfo& info)
{
    std::vector<Scene::AgentInfo*> chain{&info};
    for (Scene::AgentInfo* next = NextInChain(info); next; next = NextInChain(*next)) {
        if (std::find(chain.begin(), chain.end(), next) != chain.end())
            break;
        chain.push_back(next);
    }
    return chain;
}

// A set in memory behind a parent handle; nothing is loaded.
PropertySet* ParentInMemory(const Handle<PropertySet>& handle)
{
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    if (!entry || entry->mpObjectDescription != GetMetaClassDescription<PropertySet>())
        return nullptr;
    return static_cast<PropertySet*>(entry->mpObject);
}

} // namespace

namespace SceneReferences {

std::vector<Handle<PropertySet>> TakeReferencedParents(Scene::AgentInfo& info)
{
    std::vector<Handle<PropertySet>> taken;
    if (!LoadScene(info.mhReferencedScene))
        return taken;
    Scene::AgentInfo* next = NextInChain(info);
    const PropertySet* chainSet = next ? &next->mAgentSceneProps : nullptr;
    for (const Handle<PropertySet>& parent : info.mAgentSceneProps.mParentList) {
        PropertySet* set = ParentInMemory(parent);
        if (set && (set == chainSet || set->mPropertyFlags.IsSet(kSceneOwnedPropertySet)))
            taken.push_back(parent);
    }
    for (const Handle<PropertySet>& parent : taken)
        info.mAgentSceneProps.RemoveParent(parent, 0);
    return taken;
}

} // namespace SceneReferences

void Scene::AddReferencedScene(const Handle<Scene>& handle)
{
    HoldEntry hold(mpCacheEntry);
    Scene* scene = LoadScene(handle);
    if (!scene)
        return;
    if (scene == this) {
        ConsoleOut(kConsoleLevelNotice) << "Scene::AddReferencedScene: \"" << mName
                                        << "\" cannot reference itself\n";
        return;
    }
    for (const HandleLock<Scene>& held : mReferencedScenes)
        if (held == handle)
            return;
    if (mReferencedScenes.GetSize() == mReferencedScenes.GetCapacity())
        mReferencedScenes.Reallocate(mReferencedScenes.GetCapacity() + std::max(mReferencedScenes.GetCapacity(), 10));
    const int32_t before = mReferencedScenes.GetSize();
    mReferencedScenes.Add(HandleLock<Scene>(handle));
    if (mReferencedScenes.GetSize() == before)
        return;
    // A closed scene's references lock nothing until it opens again.
    if (mbReferenceLocksLent)
        if (HandleObjectInfo* entry = mReferencedScenes[before].GetHandleObjectInfo())
            entry->ModifyLockCount(-1);
    if (mbActive) {
        // The new reference is locked with the walk that deactivation undoes: the walk over all
        // references is taken, then the one taken at activation is given back, so every scene
        // reachable ends up locked exactly once and none passes through 0.
        VisitedScenes taking{this};
        LockWalk(mReferencedScenes, mReferencedScenes.GetSize(), taking);
        VisitedScenes giving{this};
        UnlockWalk(mReferencedScenes, before, giving);
    }
    CreateReferencedAgents();
}

void Scene::LendReferenceLocks()
{
    if (mbReferenceLocksLent)
        return;
    mbReferenceLocksLent = true;
    for (const HandleLock<Scene>& held : mReferencedScenes)
        if (HandleObjectInfo* entry = held.GetHandleObjectInfo())
            entry->ModifyLockCount(-1);
}

void Scene::LendReachableReferenceLocks()
{
    LendReferenceLocks();
    VisitedScenes visited{this};
    LendWalk(mReferencedScenes, visited);
}

void Scene::RetakeReferenceLocks()
{
    if (!mbReferenceLocksLent)
        return;
    mbReferenceLocksLent = false;
    for (const HandleLock<Scene>& held : mReferencedScenes)
        if (HandleObjectInfo* entry = held.GetHandleObjectInfo())
            entry->ModifyLockCount(1);
}

void Scene::LockReferencedScenes()
{
    HoldEntry hold(mpCacheEntry);
    VisitedScenes visited{this};
    LockWalk(mReferencedScenes, mReferencedScenes.GetSize(), visited);
}

void Scene::UnlockReferencedScenes()
{
    HoldEntry hold(mpCacheEntry);
    VisitedScenes visited{this};
    UnlockWalk(mReferencedScenes, mReferencedScenes.GetSize(), visited);
}

void Scene::RemoveAllReferencedParents()
{
    HoldEntry hold(mpCacheEntry);
    // Records are given referenced scenes only from the scene's own references (the activation's
    // chains): a scene that has none and never dropped any has no record to walk.
    if (mReferencedScenes.GetSize() == 0 && !mbReferencesDropped)
        return;
    for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo>::Next(info)) {
        // The record two ahead is asked for while this one is read: the walk then waits on
        // memory once per record less.
        if (AgentInfo* next = LinkedList<AgentInfo>::Next(info))
            if (AgentInfo* second = LinkedList<AgentInfo>::Next(next))
                __builtin_prefetch(second);
        if (LoadScene(info->mhReferencedScene))
            info->RemoveReferencedParents();
    }
}

void Scene::AgentInfo::AddReferencedParents()
{
    std::vector<AgentInfo*> chain = ChainOf(*this);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        PropertySet& props = chain[i]->mAgentSceneProps;
        Handle<PropertySet> parent = chain[i + 1]->mAgentSceneProps.GetHandle();
        if (!props.IsMyParent(parent, false))
            props.AddParent(parent, false);
    }
}

void Scene::AgentInfo::RemoveReferencedParents()
{
    // The far end first: each record loses the parents of the records below it.
    std::vector<AgentInfo*> chain = ChainOf(*this);
    for (size_t i = chain.size(); i-- > 0;)
        SceneReferences::TakeReferencedParents(*chain[i]);
}
