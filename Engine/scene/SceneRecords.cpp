// Agent records made, renamed, reordered, captured and restored while the game runs.
#include <unordered_set>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneReferences.h"
#include "scene/SceneKeyNames.h"
#include "scene/WeakRef.h"

namespace {

using namespace SceneKeyNames;

// Property-set flag of a set that stands for its parents when it is given to a record: the
// record inherits from those parents, not from the set itself.
constexpr uint32_t kParentsStandIn = 0x2;

const Symbol* const kPlacementKeys[] = {&kStartPosition, &kStartRotation, &kAttached, &kAttachAgent, &kAttachNode};

// Keeps the scene's own entry locked while an operation loads sets or scenes, or runs the
// loading callback, so that the memory a load frees is never the scene itself.
class HoldScene {
public:
    explicit HoldScene(HandleObjectInfo* entry) : mpEntry(entry)
    {
        if (mpEntry)
            mpEntry->ModifyLockCount(1);
    }
    ~HoldScene()
    {
        if (mpEntry)
            mpEntry->ModifyLockCount(-1);
    }
    HoldScene(const HoldScene&) = delete;
    HoldScene& operator=(const HoldScene&) = delete;

private:
    HandleObjectInfo* mpEntry;
};

void SetStartKeys(Scene::AgentInfo& info, const Vector3& position, const Quaternion& rotation, bool transient)
{
    info.mAgentSceneProps.SetKeyValue<Vector3>(kStartPosition, position);
    info.mAgentSceneProps.SetKeyValue<Quaternion>(kStartRotation, rotation);
    info.mAgentSceneProps.SetKeyValue<bool>(kTransient, transient);
}

} // namespace

void Scene::AgentInfo::SetParentProperties(const Handle<PropertySet>& props)
{
    mAgentSceneProps.ClearParents();
    PropertySet* set = PropertySet::FromHandle(props);
    if (!set)
        return;
    if (!set->mPropertyFlags.IsSet(kParentsStandIn)) {
        mAgentSceneProps.AddParent(props, false);
        return;
    }
    // Walked over a copy, so the walk never depends on what adding a parent touches.
    const std::vector<Handle<PropertySet>> parents(set->mParentList.begin(), set->mParentList.end());
    for (const Handle<PropertySet>& parent : parents)
        mAgentSceneProps.AddParent(parent, false);
}

Scene::AgentInfo* Scene::CreateAgentInfo(const String& name, const Handle<PropertySet>& props,
                                         const Vector3& position, const Quaternion& rotation, bool transient)
{
    AgentInfo* info = FindAgentInfo(name);
    if (info) {
        // Only a request for a transient agent rewrites the record; any other leaves it as the
        // scene's file or an earlier request made it.
        if (transient) {
            SetStartKeys(*info, position, rotation, transient);
            info->SetParentProperties(props);
        }
        return info;
    }
    info = new AgentInfo;
    info->AddDefaultKeys();
    info->mAgentName = name;
    SetStartKeys(*info, position, rotation, transient);
    info->SetParentProperties(props);
    mAgentList.AddTail(info);
    mAgentMap[name.LowerCaseCopy()] = info;
    return info;
}

Scene::AgentInfo* Scene::AddAgentInfo(const String& name, const Handle<PropertySet>& props)
{
    return CreateAgentInfo(name, props, Vector3(0.0f, 0.0f, 0.0f), Quaternion(0.0f, 0.0f, 0.0f, 1.0f), false);
}

Ptr<Agent> Scene::AddAgent(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                           const Quaternion& rotation, bool transient, bool* created)
{
    if (created)
        *created = false;
    // A closing scene takes no agents: its destroy callbacks run scripts, and an agent made by
    // one would outlive the scene.
    if (mbClosing)
        return Ptr<Agent>();
    HoldScene hold(mpCacheEntry);
    // Making an agent may load a good deal: the loading screen gets its turn first.
    ObjCacheMgr::CallLoadingCallback();
    AgentInfo* info = CreateAgentInfo(name, props, position, rotation, transient);
    if (info->mpAgent && !Agent::IsLive(info->mpAgent.Get()))
        info->mpAgent = nullptr;
    if (info->mpAgent) {
        ConsoleOut(kConsoleLevelNotice) << "An agent named \"" << name << "\" already exists!\n";
    } else {
        CreateAgent(info);
        if (created)
            *created = info->mpAgent != nullptr;
    }
    // The set-up may run scripts that remove the scene's records: the agent is held by id.
    const WeakRef agent(info->mpAgent.Get());
    Agent::SetupPendingAgents();
    return Ptr<Agent>(agent.Resolve());
}

void Scene::RenameAgent(const Ptr<Agent>& agent, const String& newName)
{
    if (!agent)
        return;
    const String oldName = agent->mName;
    AgentInfo* info = FindAgentInfo(oldName);
    agent->SetName(newName);
    if (info) {
        info->mAgentName = newName;
        auto it = mAgentMap.find(oldName.LowerCaseCopy());
        if (it != mAgentMap.end() && it->second == info)
            mAgentMap.erase(it);
        mAgentMap[newName.LowerCaseCopy()] = info;
    }
    // Agents hanging on this one, on its node or on one of its own nodes (its bones), are
    // restored onto it by name: their records follow. The agent's own nodes carry no record; the
    // walk goes down through them only.
    Node* node = agent->GetNode();
    if (!node)
        return;
    std::vector<Node*> own{node};
    while (!own.empty()) {
        Node* parent = own.back();
        own.pop_back();
        for (Node* child = parent->GetFirstChild(); child; child = child->GetNextSibling()) {
            Agent* owner = child->GetAgent().Get();
            if (owner == agent.Get()) {
                own.push_back(child);
                continue;
            }
            if (!owner)
                continue;
            Scene* scene = owner->mpScene ? owner->mpScene.Get() : this;
            AgentInfo* record = scene->FindAgentInfo(owner->mName);
            if (!record)
                continue;
            record->mAgentSceneProps.SetKeyValue<String>(kAttachAgent, newName);
            record->mAgentSceneProps.SetKeyValue<Symbol>(kAttachNode, parent->mName);
        }
    }
}

void Scene::MoveAgentInfoBefore(const String& name, const String& beforeName)
{
    AgentInfo* info = FindAgentInfo(name);
    if (!info)
        return;
    AgentInfo* before = mAgentList.GetHead();
    while (before && before->mAgentName != beforeName)
        before = LinkedList<AgentInfo>::Next(before);
    if (!before || before == info)
        return;
    mAgentList.Remove(info);
    mAgentList.Insert(before, info);
    ++mRecordMoves;
}

void Scene::GetAgentNames(Set<String>& names)
{
    for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo>::Next(info))
        names.insert(info->mAgentName);
}

Handle<PropertySet> Scene::GetAgentSceneProps(const String& name)
{
    AgentInfo* info = FindAgentInfo(name);
    return info ? info->mAgentSceneProps.GetHandle() : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentRuntimeProps(const String& name)
{
    AgentInfo* info = FindAgentInfo(name);
    return info ? info->mhAgentRuntimeProps : Handle<PropertySet>();
}

void Scene::CaptureAgentInfo(const Ptr<Agent>& agent, int mask)
{
    if (!agent)
        return;
    AgentInfo* info = FindAgentInfo(agent->mName);
    if (!info)
        return;
    HoldScene hold(mpCacheEntry);
    PropertySet* target = &info->mAgentSceneProps;
    if (mask & kRecordReferencedLevel) {
        // The first parent in the order of the parent set; a record's own sets have no name, so
        // the referenced scene's record comes before named class sets.
        Set<Handle<PropertySet>> parents;
        target->GetParents(parents, false);
        target = parents.empty() ? nullptr : PropertySet::FromHandle(*parents.begin());
        if (!target)
            return;
    }
    Node* node = agent->GetNode();
    if ((mask & kRecordPlacement) && node) {
        // Local copies first: a key left as it is keeps its inherited value at this level.
        for (const Symbol* key : kPlacementKeys)
            target->MakeKeyLocal(*key);
        target->SetKeyValue<Vector3>(kStartPosition, node->GetLocalPosition());
        target->SetKeyValue<Quaternion>(kStartRotation, node->GetLocalQuaternion());
        Node* parent = node->GetParent();
        target->SetKeyValue<bool>(kAttached, parent != nullptr);
        if (parent) {
            const Agent* owner = parent->GetAgent().Get();
            target->SetKeyValue<String>(kAttachAgent, owner ? owner->mName : String());
            target->SetKeyValue<Symbol>(kAttachNode, parent->mName);
        }
    }
    if (mask & kRecordVisibility) {
        target->MakeKeyLocal(kStartVisibility);
        target->SetKeyValue<bool>(kStartVisibility, !agent->mbHidden);
    }
}

void Scene::RestoreAgent(const Ptr<Agent>& agent, int mask)
{
    if (!agent)
        return;
    AgentInfo* info = FindAgentInfo(agent->mName);
    if (!info)
        return;
    HoldScene hold(mpCacheEntry);
    PropertySet* source = nullptr;
    Scene* referenced =
        (mask & kRecordReferencedLevel) ? SceneReferences::LoadScene(info->mhReferencedScene) : nullptr;
    if (referenced) {
        AgentInfo* theirs = referenced->FindAgentInfo(agent->mName);
        if (!theirs)
            return;
        source = &theirs->mAgentSceneProps;
    } else {
        source = PropertySet::FromHandle(info->mhAgentRuntimeProps);
        if (!source)
            return;
    }

    Node* node = agent->GetNode();
    if ((mask & kRecordPlacement) && node) {
        Vector3 position(0.0f, 0.0f, 0.0f);
        Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
        source->GetKeyValue<Vector3>(kStartPosition, position, true);
        source->GetKeyValue<Quaternion>(kStartRotation, rotation, true);
        node->SetLocalPosition(position);
        node->SetLocalQuaternion(rotation);
        bool attached = false;
        if (source->GetKeyValue<bool>(kAttached, attached, true) && attached) {
            String targetName;
            Symbol nodeName;
            source->GetKeyValue<String>(kAttachAgent, targetName, true);
            source->GetKeyValue<Symbol>(kAttachNode, nodeName, true);
            // A missing agent or node leaves the agent where it is; a node of the agent's own
            // subtree would close a cycle, which the attach refuses.
            if (Ptr<Agent> target = Agent::FindAgent(targetName))
                if (Ptr<Node> parent = target->FindNode(nodeName))
                    node->AttachTo(parent.Get(), false);
        }
    }
    if (mask & kRecordVisibility) {
        bool visible = true;
        if (source->GetKeyValue<bool>(kStartVisibility, visible, true))
            agent->SetHidden(!visible);
    }
}

void Scene::RestoreAllAgents(int mask)
{
    // Taken first, by id: a restore changes keys whose callbacks may reach the records.
    std::unordered_set<const Agent*> live;
    for (Agent* a = Agent::GetAgentList().GetHead(); a; a = LinkedList<Agent, kAgentListAll>::Next(a))
        live.insert(a);
    std::vector<WeakRef> agents;
    for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo>::Next(info))
        if (info->mpAgent && live.count(info->mpAgent.Get()))
            agents.emplace_back(info->mpAgent.Get());
    for (const WeakRef& ref : agents)
        if (Agent* agent = ref.Resolve())
            RestoreAgent(Ptr<Agent>(agent), mask);
}
