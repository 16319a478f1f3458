#pragma once
// Agent: one object of an open scene: a name, a scene-graph node (which carries the agent's
// modules as object data), the scene that holds it and its runtime property set. Every live
// agent is in the list of all agents in creation order and in a map by lower-cased name; a new
// agent also waits on the pending list until the next SetupPendingAgents sets it up.
#include <cstddef>
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/function/FunctionBase.h"
#include "core/math/Transform.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "propset/PropertySet.h"
#include "resources/cache/Handle.h"
#include "scene/Node.h"

class Camera;
class MetaClassDescription;
class Scene;

// List tags of the two lists an agent lives in.
constexpr int kAgentListAll = 0;
constexpr int kAgentListPending = 1;

class Agent : public ListNode<Agent, kAgentListAll>, public ListNode<Agent, kAgentListPending> {
public:
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Type description: five members, three operations; its object functions make nothing.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // A new agent on the pending list with a node from the pool named after it; the map entry of
    // its lower-cased name is replaced. Null (with a console line) when the node pool or the
    // object-id table is full.
    static Ptr<Agent> Create(const String& name, const Ptr<Scene>& scene);
    // Runs the destroy callbacks and frees the agent; the pointer is cleared. The node must have
    // been unlinked before (DetachNodeHierarchy).
    static void Destroy(Ptr<Agent>& agent);
    // The agent of that lower-cased name; null when there is none.
    static Ptr<Agent> FindAgent(const String& name);
    // Asks for the memory the index by name reads when an agent of that name is made or found;
    // nothing is read or changed. A walk that makes many agents asks a few agents ahead.
    static void PrefetchNameSlot(const String& name);
    // What the removal of an agent reads, asked for ahead by a walk that removes many. The slot
    // that tells whether the address is a live agent is asked for by the address alone; once
    // that slot is at hand, PrefetchRemoval reads the agent only when it is live and asks for
    // its node, its slot in the index by name and its first destroy callback. Nothing changes.
    static void PrefetchLiveSlot(const Agent* address);
    static void PrefetchRemoval(const Agent* agent);
    // Whether the agent is still in the list of all agents. A scene record may point at an agent
    // destroyed some other way (the agent code does not know the records); such a pointer is
    // never followed.
    static bool IsLive(const Agent* agent);
    // The agents made so far: each agent's mCreation is the count before it was made, so an agent
    // made after a moment has an mCreation of at least the count read then.
    static uint64_t GetCreationCount();
    // The named node: the skeleton's node of that name when the agent has a skeleton, else a node
    // of the agent's own subtree. Null when there is none.
    static Ptr<Node> FindNode(const Ptr<Agent>& agent, Symbol name);
    Ptr<Node> FindNode(Symbol name);

    // Sets up every agent of the pending list (three passes), then runs the after-set-up hook and
    // the pending property changes. Re-entry from a script callback returns at once.
    static void SetupPendingAgents();
    // Installed by the layer above (the save game's restore of agents); null calls nothing.
    static void SetAfterSetupHook(void (*hook)());

    static LinkedList<Agent, kAgentListAll>& GetAgentList();
    static LinkedList<Agent, kAgentListPending>& GetPendingList();

    void SetupAgent();
    void InitVisibility();
    void SetVisible(bool visible);
    void SetHidden(bool hidden) { SetVisible(!hidden); }
    void SetChildrenHidden(bool hidden, Node* start = nullptr);
    void DetachNodeHierarchy();
    void SetName(const String& newName);

    // The agent's modules, attached in the fixed module order at set-up (scene/AgentModules.h).
    void AttachModules();
    // Set-up state back to its start (the scene subsystem's reset): the pending list emptied and
    // the set-up-in-progress flag cleared.
    static void ResetSetupState();
    static bool IsSetupInProgress();

    Node* GetNode() const { return mpNode.Get(); }
    const Vector3& GetWorldPosition();
    const Transform& GetWorldTransform();
    Camera* GetSceneCamera();
    Handle<PropertySet> GetSceneProperties();
    Set<Handle<PropertySet>> GetClassProperties();
    uint32_t GetObjectId() const { return mObjectId; }

    // What the set-up passes read of every agent lies beside its list links.
    HandleLock<PropertySet> mhProps;
    Ptr<Node> mpNode;
    Ptr<Scene> mpScene;
    uint32_t mObjectId = 0;
    int32_t mScriptRefCount = 0;
    // Its place in the order of creation (GetCreationCount).
    uint64_t mCreation = 0;
    bool mbHidden = false;
    bool mbReferenced = false;
    // Live nodes whose owner is this agent: its own node and the nodes of its bones.
    int32_t mOwnedNodes = 0;
    String mName;
    // Run when the agent is destroyed, in list order; owned.
    LinkedList<FunctionBase, 0> mDestroyCallbacks;

    // Public for the type machinery only: agents go through Destroy.
    ~Agent();

    // Agents live in a pool of cells of their size: a scene makes and drops them by the
    // thousand, and the agents made one after another lie one after another.
    static void* operator new(size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new(size_t, void* p) noexcept { return p; }
    static void operator delete(void*, void*) noexcept {}

private:
    Agent() = default;
    void CallDestroyCallbacks();
};

QV_META_TYPE_NAME(Agent, "class Agent");
