// Where the agents stand: recorded into a save from the agents' nodes, and put back, once per
// entry, as the agents of a restored game are set up.
#include "app/SaveGameAgents.h"

#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneKeyNames.h"

namespace {

// Agents of a scene excluded from save games, agents whose properties say "Scene: Transient" and agents their
// scene does not list are rebuilt by the game itself.
bool IsSaved(Agent& agent)
{
    Scene* scene = agent.mpScene;
    if (!scene)
        return true;
    if (!scene->FindAgentInfo(agent.mName) || (scene->GetFlags() & Scene::kExcludeFromSaveGames))
        return false;
    bool transient = false;
    PropertySet* props = PropertySet::FromHandle(agent.mhProps);
    return !(props && props->GetKeyValue<bool>(SceneKeyNames::kTransient, transient, true) && transient);
}

SaveGame::AgentInfo RecordOf(Agent& agent)
{
    SaveGame::AgentInfo info;
    Node* node = agent.GetNode();
    info.mAgentName = agent.mName;
    info.mPosition = node->GetLocalPosition();
    info.mQuaternion = node->GetLocalQuaternion();
    if (Node* parent = node->GetParent()) {
        info.mbAttached = true;
        Agent* owner = parent->GetAgent();
        if (owner) {
            info.mAttachedToAgent = owner->mName;
            if (owner->GetNode() != parent)
                info.mAttachedToNode = parent->mName;
        } else {
            // A node that no agent owns cannot be found again by name.
            info.mAttachedToNode = parent->mName;
        }
    }
    return info;
}

void Apply(SaveGame::AgentInfo& info, Agent& agent)
{
    Node* node = agent.GetNode();
    node->SetLocalPosition(info.mPosition);
    node->SetLocalQuaternion(info.mQuaternion);
    if (info.mbAttached) {
        Ptr<Agent> target = Agent::FindAgent(info.mAttachedToAgent);
        Ptr<Node> parent;
        if (target)
            parent = info.mAttachedToNode.IsEmpty() ? target->mpNode : Agent::FindNode(target, info.mAttachedToNode);
        // A node that is not there leaves the agent where the scene put it. AttachTo refuses a
        // parent below the node itself, so a save cannot link nodes into a loop.
        if (parent)
            node->AttachTo(parent, false);
    }
    info.mbApplied = true;
}

// The scene code calls back after each batch of agents it set up.
struct InstallHook {
    InstallHook() { Agent::SetAfterSetupHook(&SaveGame::ApplySavedAgents); }
} sInstallHook;

} // namespace

void RecordSavedAgents(DCArray<SaveGame::AgentInfo>& out)
{
    auto& agents = Agent::GetAgentList();
    out.Reallocate(agents.GetCount());
    for (Agent* agent : agents.Walk()) {
        if (IsSaved(*agent))
            out.Add(RecordOf(*agent));
    }
}

void SaveGame::ApplySavedAgents()
{
    DCArray<AgentInfo>& entries = GetLoadedSave().mAgentInfo;
    for (int32_t i = 0; i < entries.GetSize(); ++i) {
        AgentInfo& info = entries[i];
        if (info.mbApplied)
            continue;
        if (Ptr<Agent> agent = Agent::FindAgent(info.mAgentName))
            Apply(info, *agent);
    }
}
