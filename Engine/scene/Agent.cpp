#include "scene/Agent.h"

#include <algorithm>
#include <map>
#include <vector>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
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

// The agents by lower-cased name: the first live agent of a name answers for it.
std::map<String, Agent*>& AgentsByName()
{
    static std::map<String, Agent*> byName;
    return byName;
}

} // namespace

std::vector<Agent*>& Agent::GetPendingAgents()
{
    static std::vector<Agent*> pending;
    return pending;
}

Agent::Agent(const String& name, Scene* scene) : mName(name), mpScene(scene), mNode(Symbol(name), this)
{
    GetAgentList().AddTail(this);
    AgentsByName().emplace(name.LowerCaseCopy(), this);
    GetPendingAgents().push_back(this);
}

Agent::~Agent()
{
    if (mScriptRefCount > 0)
        ScriptManager::FreeScriptObject(ScriptManager::FindScriptObject(this));
    auto& pending = GetPendingAgents();
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
    auto& byName = AgentsByName();
    auto it = byName.find(mName.LowerCaseCopy());
    if (it != byName.end() && it->second == this) {
        byName.erase(it);
        // Another live agent of the same name takes its place.
        for (Agent* other : GetAgentList().Walk())
            if (other != this && other->mName.EqualsNoCase(mName)) {
                byName.emplace(mName.LowerCaseCopy(), other);
                break;
            }
    }
    GetAgentList().Remove(this);
}

LinkedList<Agent>& Agent::GetAgentList()
{
    static LinkedList<Agent> list;
    return list;
}

Ptr<Agent> Agent::FindAgent(const String& name)
{
    auto& byName = AgentsByName();
    auto it = byName.find(name.LowerCaseCopy());
    return it == byName.end() ? Ptr<Agent>() : Ptr<Agent>(it->second);
}

Node* Agent::FindNode(const Ptr<Agent>& agent, Symbol name)
{
    return agent ? agent->mNode.FindDescendant(name) : nullptr;
}

void Agent::InitMetaClassDescription(MetaClassDescription& d)
{
    // Agents are made by the scene code only.
    d.mpObjectFunctions = nullptr;
    sOps[0] = {eMetaOpAddScriptRef, &AddScriptRef, nullptr};
    sOps[1] = {eMetaOpRemoveScriptRef, &RemoveScriptRef, nullptr};
    sOps[2] = {eMetaOpGetDebugName, &AgentDebugName, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
}
