#include "scene/Agent.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <vector>

#include "anim/SkeletonInstance.h"
#include "core/console/ConsoleBase.h"
#include "core/memory/GPool.h"
#include "core/uid/IdSlotTable.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "scene/AgentAddressSet.h"
#include "scene/AgentNameIndex.h"
#include "scene/Scene.h"
#include "scene/Physics.h"
#include "scene/Trigger.h"
#include "scene/WeakRef.h"
#include "script/ScriptManager.h"

namespace {

MetaOpResult AddScriptRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
{
    ++static_cast<Agent*>(p)->mScriptRefCount;
    return eMetaOp_Succeed;
}

MetaOpResult RemoveScriptRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
{
    --static_cast<Agent*>(p)->mScriptRefCount;
    return eMetaOp_Succeed;
}

MetaOpResult AgentDebugName(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = String("Agent: ") + static_cast<Agent*>(p)->mName;
    return eMetaOp_Succeed;
}

MetaOperationDescription sOps[3];

// The agents by name with letter case ignored, one per name.
AgentNameIndex& AgentMap()
{
    static AgentNameIndex byName;
    return byName;
}

uint64_t sCreationCount = 0;

// The storage of one agent; the pool hands out raw cells and the agent is made in place.
struct alignas(Agent) AgentCell {
    unsigned char mBytes[sizeof(Agent)];
};

using AgentPool = GPool<AgentCell, 1024, 1024>;

AgentPool* sAgentPool = nullptr;

// Made at the first agent (null while memory for it cannot be had) and never destroyed: agents
// destroyed during static destruction still give their cells back to it.
AgentPool* GetAgentPool()
{
    if (!sAgentPool)
        sAgentPool = new (std::nothrow) AgentPool;
    return sAgentPool;
}

// The addresses of the agents in the list of all agents; never destroyed, like the pool, since
// agents may end during static destruction.
AgentAddressSet& LiveAgents()
{
    static auto* live = new AgentAddressSet;
    return *live;
}

// Removes the entry of that name only while it is this agent's: a later agent of the same name
// stays findable.
void EraseMapEntry(const String& name, Agent* agent) { AgentMap().Remove(name, agent); }

// The agents whose Destroy is under way (their destroy callbacks run).
std::vector<Agent*>& BeingDestroyed()
{
    static std::vector<Agent*> agents;
    return agents;
}

bool IsBeingDestroyed(Agent* agent)
{
    const auto& agents = BeingDestroyed();
    return std::find(agents.begin(), agents.end(), agent) != agents.end();
}

} // namespace

void* Agent::operator new(size_t size)
{
    // A size other than an agent's own (a type derived from it) goes to the engine heap.
    if (size == sizeof(Agent))
        if (AgentPool* pool = GetAgentPool())
            if (void* cell = pool->Alloc(false))
                return cell;
    return ::operator new(size);
}

// Kept out of line: inlined into a caller, the global delete of the fallback path would look to
// the compiler like a mismatch for the class's own new.
[[gnu::noinline]] void Agent::operator delete(void* p) noexcept
{
    if (p && !(sAgentPool && sAgentPool->Free(p)))
        ::operator delete(p);
}

LinkedList<Agent, kAgentListAll>& Agent::GetAgentList()
{
    static LinkedList<Agent, kAgentListAll> list;
    return list;
}

LinkedList<Agent, kAgentListPending>& Agent::GetPendingList()
{
    static LinkedList<Agent, kAgentListPending> list;
    return list;
}

Ptr<Agent> Agent::Create(const String& name, const Ptr<Scene>& scene)
{
    // Both a node cell and an object id must be free before anything is taken, so a refusal
    // leaves nothing behind and logs one line.
    if (Node::GetFreeCount() == 0) {
        ConsoleOut(kConsoleLevelMessage) << "Agent::Create: no node left for \"" << name << "\"\n";
        return Ptr<Agent>();
    }
    Agent* agent = new Agent();
    agent->mObjectId = GetObjectSlotTable1().Acquire(agent);
    if (agent->mObjectId == 0) {
        ConsoleOut(kConsoleLevelMessage) << "Agent::Create: no object id left for \"" << name << "\"\n";
        delete agent;
        return Ptr<Agent>();
    }
    agent->mCreation = sCreationCount++;
    GetAgentList().AddTail(agent);
    LiveAgents().Insert(agent);
    GetPendingList().AddTail(agent);
    agent->mName = name;
    agent->mpScene = scene;
    agent->mpNode = Node::Allocate();
    agent->mpNode->SetAgent(Ptr<Agent>(agent));
    agent->mpNode->mName = Symbol(name);
    AgentMap().Put(agent);
    return Ptr<Agent>(agent);
}

void Agent::Destroy(Ptr<Agent>& agentPtr)
{
    Agent* agent = agentPtr.Get();
    agentPtr = nullptr;
    // A destroy callback that destroys its own agent again finds it already on its way out.
    if (!agent || IsBeingDestroyed(agent))
        return;
    BeingDestroyed().push_back(agent);
    agent->CallDestroyCallbacks();
    Trigger::RemoveAgentFromAll(agent);
    // A moving agent's motion ends without callbacks.
    Physics::ForgetAgent(agent);
    if (agent->mScriptRefCount > 0)
        ScriptManager::FreeScriptObject(ScriptManager::FindScriptObject(agent));
    // An unloaded set holds no callbacks; loading it here would only read it back.
    if (agent->mhProps.IsLoaded())
        if (PropertySet* props = PropertySet::FromHandle(agent->mhProps))
            props->RemoveAllCallbacks(agent);
    auto& destroying = BeingDestroyed();
    destroying.erase(std::find(destroying.begin(), destroying.end(), agent));
    delete agent;
}

// In list order with the agent as the value. The walk follows the list as it changes, so a
// callback may add further callbacks; the agent itself cannot go while they run (Destroy).
void Agent::CallDestroyCallbacks()
{
    for (FunctionBase* callback : mDestroyCallbacks.Walk())
        callback->Call(this, GetMetaClassDescription<Agent>());
}

Agent::~Agent()
{
    EraseMapEntry(mName, this);
    if (mpNode)
        mpNode->RemoveAllObjData();
    GetAgentList().Remove(this);
    LiveAgents().Erase(this);
    GetPendingList().Remove(this);
    mhProps.Clear();
    mpScene = nullptr;
    if (mpNode)
        mpNode->SetAgent(Ptr<Agent>());
    mpNode = nullptr;
    // Bone nodes held beyond the agent (another agent hangs on them, a script holds one) would
    // keep a pointer to freed memory.
    if (mOwnedNodes > 0)
        Node::ForgetAgent(this);
    mDestroyCallbacks.DeleteAll();
    if (mObjectId)
        GetObjectSlotTable1().Release(mObjectId);
}

Ptr<Agent> Agent::FindAgent(const String& name)
{
    return Ptr<Agent>(AgentMap().Find(name));
}

void Agent::PrefetchNameSlot(const String& name) { AgentMap().PrefetchSlot(std::string_view(name.data(), name.size())); }

void Agent::PrefetchLiveSlot(const Agent* address) { LiveAgents().PrefetchSlot(address); }

void Agent::PrefetchRemoval(const Agent* agent)
{
    if (!IsLive(agent))
        return;
    if (const Node* node = agent->mpNode.Get())
        for (size_t offset = 0; offset < sizeof(Node); offset += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(node) + offset);
    PrefetchNameSlot(agent->mName);
    if (const FunctionBase* callback = agent->mDestroyCallbacks.GetHead())
        __builtin_prefetch(callback);
}

Ptr<Node> Agent::FindNode(const Ptr<Agent>& agent, Symbol name) { return agent ? agent->FindNode(name) : Ptr<Node>(); }

// The skeleton's node records answer for an agent with a skeleton. Otherwise only the agent's own
// subtree: a node of another agent attached beside this one is not this agent's node.
Ptr<Node> Agent::FindNode(Symbol name)
{
    if (!mpNode)
        return Ptr<Node>();
    if (SkeletonInstance* skeleton = mpNode->GetObjData<SkeletonInstance>(Symbol(), false))
        return Ptr<Node>(skeleton->FindNode(name));
    if (mpNode->mName == name)
        return mpNode;
    Node* first = mpNode->GetFirstChild();
    return Ptr<Node>(first ? first->FindByName(name) : nullptr);
}

// Other agents hanging below move up to this node's parent and keep their place in the world;
// the agent's own nodes (bones) become roots where they stand. Then the node leaves its parent.
void Agent::DetachNodeHierarchy()
{
    Node* node = mpNode.Get();
    if (!node)
        return;
    while (Node* child = node->GetFirstChild()) {
        Node* parent = node->GetParent();
        Agent* owner = child->GetAgent().Get();
        if (parent && owner != this)
            child->AttachTo(parent, true);
        else
            child->Detach(true);
    }
    node->Detach(true);
}

void Agent::SetName(const String& newName)
{
    EraseMapEntry(mName, this);
    if (mpScene)
        if (Scene::AgentInfo* info = mpScene->FindAgentInfo(mName))
            info->mAgentName = newName;
    mName = newName;
    if (mpNode)
        mpNode->mName = Symbol(newName);
    AgentMap().Put(this);
}

const Vector3& Agent::GetWorldPosition() { return mpNode->GetGlobalTransform().mTrans; }

const Transform& Agent::GetWorldTransform() { return mpNode->GetGlobalTransform(); }

Camera* Agent::GetSceneCamera() { return mpScene ? mpScene->GetCamera() : nullptr; }

// The first parent of the runtime set by name (the first in list order among equal names); an
// agent made without a scene record has none.
Handle<PropertySet> Agent::GetSceneProperties()
{
    PropertySet* props = PropertySet::FromHandle(mhProps);
    if (!props)
        return Handle<PropertySet>();
    const Handle<PropertySet>* first = nullptr;
    for (const Handle<PropertySet>& parent : props->mParentList)
        if (!first || parent < *first)
            first = &parent;
    return first ? *first : Handle<PropertySet>();
}

Set<Handle<PropertySet>> Agent::GetClassProperties()
{
    Set<Handle<PropertySet>> parents;
    if (PropertySet* sceneProps = PropertySet::FromHandle(GetSceneProperties()))
        sceneProps->GetParents(parents, false);
    return parents;
}

void Agent::InitMetaClassDescription(MetaClassDescription& d)
{
    // Agents come only from Agent::Create.
    d.mpObjectFunctions = nullptr;
    sOps[0] = {eMetaOpAddScriptRef, &AddScriptRef, nullptr};
    sOps[1] = {eMetaOpRemoveScriptRef, &RemoveScriptRef, nullptr};
    sOps[2] = {eMetaOpGetDebugName, &AgentDebugName, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
}

bool Agent::IsLive(const Agent* agent) { return LiveAgents().Contains(agent); }

uint64_t Agent::GetCreationCount() { return sCreationCount; }
