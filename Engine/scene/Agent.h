#pragma once
// Agent: an object in a scene. Only what scripts and save games rely on is here: the name, the
// scene, the agent's scene-graph node, the handle of its runtime property set, the object data of
// its node (the modules that animate it: walk animator, skeleton instance) and the count of
// script objects that stand for it. Every live agent is in one global list in creation order and
// in a map by lower-cased name. An agent's script object is freed when the agent goes, so a
// script that kept the agent's table then holds a plain table.
#include <cstdint>
#include <vector>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "meta/ObjOwner.h"
#include "core/string/String.h"
#include "propset/PropertySet.h"
#include "resources/cache/Handle.h"
#include "scene/Node.h"

class MetaClassDescription;
class Scene;

class Agent : public ListNode<Agent> {
public:
    // The agent joins the global list and the batch of agents that the next
    // SetupPendingAgents finishes. Its node is named after it.
    explicit Agent(const String& name, Scene* scene = nullptr);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;
    ~Agent();

    // No object functions; operations 18 and 19 count script objects in mScriptRefCount, 24
    // gives "Agent: " and the name.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Finishes the agents created since the last call, then calls the after-set-up hook once
    // for the batch (the save-game code puts saved agents back where they were).
    static void SetupPendingAgents();
    // Installed by the layer above; null calls nothing.
    static void SetAfterSetupHook(void (*hook)());

    // The live agents in creation order.
    static LinkedList<Agent>& GetAgentList();
    // The agent of that name (compared without regard to case); null when there is none.
    static Ptr<Agent> FindAgent(const String& name);
    // The named node of an agent: a node below the agent's own node, depth first; null when
    // there is none.
    static Node* FindNode(const Ptr<Agent>& agent, Symbol name);

    Node* GetNode() { return &mNode; }

    String mName;
    Scene* mpScene = nullptr;
    Handle<PropertySet> mhProps;
    // The object data of the agent's node; scene-graph nodes do not carry it yet.
    ObjOwner mObjOwner;
    int32_t mScriptRefCount = 0;

private:
    // The agents created since the last SetupPendingAgents.
    static std::vector<Agent*>& GetPendingAgents();

    Node mNode;
};

QV_META_TYPE_NAME(Agent, "class Agent");
