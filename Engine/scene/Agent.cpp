#include "scene/Agent.h"

#include <map>

#include "core/console/ConsoleBase.h"
#include "core/uid/IdSlotTable.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "scene/Scene.h"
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

// The agents by lower-cased name, one entry per name.
std::map<String, Agent*>& AgentMap()
{
    static std::map<String, Agent*> byName;
    return byName;
}

// Removes the entry of that name only while it is this agent's: a later agent of the same name
// stays findable.
void EraseMapEntry(const String& name, Agent* agent)
{
    auto& map = AgentMap();
    auto it = map.find(name.LowerCaseCopy());
    if (it != map.end() && it->second == agent)
        map.erase(it);
}

} // namespace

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
    Ptr<Node> node = Node::Allocate();
    if (!node) {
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
    GetAgentList().AddTail(agent);
    GetPendingList().AddTail(agent);
    agent->mName = name;
    agent->mpScene = scene;
    agent->mpNode = node;
    node->SetAgent(Ptr<Agent>(agent));
    node->mName = Symbol(name);
    AgentMap()[name.LowerCaseCopy()] = agent;
    return Ptr<Agent>(agent);
}

void Agent::Destroy(Ptr<Agent>& agentPtr)
{
    Agent* agent = agentPtr.Get();
    agentPtr = nullptr;
    if (!agent)
        return;
    if (agent->mScriptRefCount > 0)
        ScriptManager::FreeScriptObject(ScriptManager::FindScriptObject(agent));
    delete agent;
}

Agent::~Agent()
{
    EraseMapEntry(mName, this);
    if (mpNode)
        mpNode->RemoveAllObjData();
    GetAgentList().Remove(this);
    GetPendingList().Remove(this);
    mhProps.Clear();
    mpScene = nullptr;
    if (mpNode)
        mpNode->SetAgent(Ptr<Agent>());
    mpNode = nullptr;
    mDestroyCallbacks.DeleteAll();
    if (mObjectId)
        GetObjectSlotTable1().Release(mObjectId);
}

Ptr<Agent> Agent::FindAgent(const String& name)
{
    auto& map = AgentMap();
    auto it = map.find(name.LowerCaseCopy());
    return it == map.end() ? Ptr<Agent>() : Ptr<Agent>(it->second);
}

Ptr<Node> Agent::FindNode(const Ptr<Agent>& agent, Symbol name) { return agent ? agent->FindNode(name) : Ptr<Node>(); }

// Only the agent's own subtree: a node of another agent attached beside this one is not this
// agent's node.
Ptr<Node> Agent::FindNode(Symbol name)
{
    if (!mpNode)
        return Ptr<Node>();
    if (mpNode->mName == name)
        return mpNode;
    Node* first = mpNode->GetFirstChild();
    return Ptr<Node>(first ? first->FindByName(name) : nullptr);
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
    AgentMap()[newName.LowerCaseCopy()] = this;
}

const Vector3& Agent::GetWorldPosition() { return mpNode->GetGlobalTransform().mTrans; }

const Transform& Agent::GetWorldTransform() { return mpNode->GetGlobalTransform(); }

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
