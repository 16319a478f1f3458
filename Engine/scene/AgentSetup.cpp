// The set-up of new agents: each agent waits on the pending list from its creation to the next
// SetupPendingAgents, which gives it its visibility, its key callback, its modules and the
// scripts' set-up callbacks, then attaches it where its scene record asks.
//
// Script callbacks run inside the passes and may create or destroy agents. Each pass therefore
// walks the pending list itself as it changes: an agent destroyed meanwhile is skipped, and
// agents appended meanwhile are reached before the pass ends.
#include <string_view>

#include "core/console/ConsoleBase.h"
#include "meta/function/Method1.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/ScenePrefetch.h"
#include "scene/WeakRef.h"
#include "scene/SceneKeyNames.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// The level of the line each agent's set-up writes.
constexpr int32_t kSetupLineLevel = 4;

void (*sAfterSetupHook)() = nullptr;
bool sSetupInProgress = false;

// One pass over the pending list in list order. The walk follows the list as it changes: agents
// that join it while the pass runs (always at the tail) are reached too, and one destroyed
// meanwhile leaves the list and is skipped; each agent is visited once per pass.
// The pending agents, their runtime sets and the sets' entries lie scattered through memory, and
// a pass reaches each through the one before. While one agent's step runs, the agent four ahead
// is asked for, the entry of the one three ahead, the runtime set of the one two ahead and that
// set's first nodes for the next (scene/ScenePrefetch.h). Only agents in the list, the entries
// their handles hold and those entries' sets are read, before the step runs.
void PrefetchPendingAhead(const Agent* agent)
{
    using Pending = LinkedList<Agent, kAgentListPending>;
    const Agent* ahead[4] = {Pending::Next(agent), nullptr, nullptr, nullptr};
    for (int i = 1; i < 4 && ahead[i - 1]; ++i)
        ahead[i] = Pending::Next(ahead[i - 1]);
    if (ahead[0])
        ScenePrefetch::SetNodes(ScenePrefetch::SetOf(ahead[0]->mhProps.GetHandleObjectInfo()));
    if (ahead[1])
        if (const PropertySet* set = ScenePrefetch::SetOf(ahead[1]->mhProps.GetHandleObjectInfo()))
            ScenePrefetch::Bytes(set, ScenePrefetch::kSetHotBytes);
    if (ahead[2])
        if (HandleObjectInfo* entry = ahead[2]->mhProps.GetHandleObjectInfo())
            __builtin_prefetch(entry);
    if (ahead[3])
        ScenePrefetch::Bytes(ahead[3], sizeof(Agent));
}

template <class Step>
void RunPass(Step step)
{
    for (Agent* agent : Agent::GetPendingList().Walk()) {
        PrefetchPendingAhead(agent);
        step(agent);
    }
}

// The attachment a scene record asks for. Transient agents are never attached; a missing target
// agent or node leaves the agent where it is without a word; a request naming the agent's own
// node is cleared from the scene properties; a target below the agent is refused by the node.
void AttachAsRequested(Agent* agent)
{
    PropertySet* sceneProps = PropertySet::FromHandle(agent->GetSceneProperties());
    if (!sceneProps)
        return;
    bool transient = false;
    if (sceneProps->GetKeyValue<bool>(SceneKeyNames::kTransient, transient, true) && transient)
        return;
    bool attached = false;
    if (!sceneProps->GetKeyValue<bool>(SceneKeyNames::kAttached, attached, true) || !attached)
        return;
    const Symbol& agentKey = SceneKeyNames::kAttachAgent;
    const Symbol& nodeKey = SceneKeyNames::kAttachNode;
    String targetName;
    Symbol nodeName;
    sceneProps->GetKeyValue<String>(agentKey, targetName, true);
    sceneProps->GetKeyValue<Symbol>(nodeKey, nodeName, true);
    Ptr<Agent> target = Agent::FindAgent(targetName);
    if (!target)
        return;
    Ptr<Node> node = target->FindNode(nodeName);
    if (!node)
        return;
    if (node.Get() == agent->GetNode()) {
        sceneProps->SetKeyValue<String>(agentKey, String());
        sceneProps->SetKeyValue<Symbol>(nodeKey, Symbol());
        return;
    }
    agent->GetNode()->AttachTo(node, false);
}

// The set-up line of an agent, handed to the console in one write: the same characters as
// writing its pieces one by one, without a flush of the console for each piece.
void WriteSetupLine(const String& name)
{
    ConsoleBase& console = ConsoleOut(kSetupLineLevel);
    if (!console.mbEnabled)
        return;
    static constexpr std::string_view kHead = "Agent::SetupAgent: Setting up \"";
    if (console.width() != 0) {
        console << kHead.data() << name << "\"\n";
        return;
    }
    // Kept and never destroyed: each agent's line reuses its buffer, even during static
    // destruction.
    static String& line = *new String;
    line.assign(kHead.data(), kHead.size());
    line += name;
    line += "\"\n";
    static_cast<std::ostream&>(console).write(line.data(), std::streamsize(line.size()));
}

} // namespace

void Agent::SetAfterSetupHook(void (*hook)()) { sAfterSetupHook = hook; }

bool Agent::IsSetupInProgress() { return sSetupInProgress; }

void Agent::ResetSetupState()
{
    auto& pending = GetPendingList();
    while (Agent* agent = pending.GetHead())
        pending.Remove(agent);
    sSetupInProgress = false;
}

void Agent::SetupAgent()
{
    WriteSetupLine(mName);
    InitVisibility();
    if (PropertySet* props = PropertySet::FromHandle(mhProps)) {
        if (FunctionBase* callback = new Method1<Agent, bool>(this, &Agent::SetVisible))
            props->AddKeyCallback(SceneKeyNames::kRuntimeVisible, callback);
        props->CallCallbacksOfOwner(this);
    }
    AttachModules();

    lua_State* L = ScriptManager::GetState();
    if (!L)
        return;
    const WeakRef self(this);
    // A callback may add callbacks (a script loaded) or destroy this agent: the count is read
    // again each time, and the walk ends once the agent is gone.
    for (int i = 0; i < ScriptManager::GetAgentSetupCallbackCount() && self.Resolve(); ++i) {
        const int ref = ScriptManager::GetAgentSetupCallbackRef(i);
        if (ref == -1)
            continue;
        const int top = lua_gettop(L);
        Lua50::PushRef(L, ref);
        ScriptObject* object = ScriptManager::RetrieveAgentScriptObject(this);
        if (object)
            object->PushTable(L);
        else
            lua_pushnil(L);
        // A failing callback's message goes with the stack; the others still run.
        ScriptManager::PCall(L, top + 1);
        lua_settop(L, top);
    }
}

void Agent::SetupPendingAgents()
{
    if (sSetupInProgress || GetPendingList().IsEmpty())
        return;
    sSetupInProgress = true;
    RunPass([](Agent* agent) { agent->InitVisibility(); });
    RunPass([](Agent* agent) { agent->SetupAgent(); });
    RunPass([](Agent* agent) { AttachAsRequested(agent); });
    auto& pending = GetPendingList();
    while (Agent* agent = pending.GetHead())
        pending.Remove(agent);
    if (sAfterSetupHook)
        sAfterSetupHook();
    PropertySet::ProcessPendingChanges();
    sSetupInProgress = false;
}
