// The hierarchy script functions of agents: hang an agent's node below another agent's node or
// below a named node of it, take it off again, and walk the tree of nodes by their owning agents.
// The keep-world flags default to true and are read only when the call has that many arguments.
// Missing agents are silent; a parent that would put an agent below itself is refused with a line.
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "script/ScriptFunctionList.h"

namespace {

// A keep-world flag at index: true unless the call has that many arguments.
bool KeepArg(lua_State* L, int index) { return AgentArgs::Has(L, index) ? AgentArgs::Truth(L, index) : true; }

// Hangs the child's node below the node, keeping the child's world or local transform. A node that
// is the child's own or lies below it would close a loop in the tree: refused with a line.
void AttachBelow(Agent* child, Agent* parent, Node* node, bool keep)
{
    Node* own = child->GetNode();
    if (!own)
        return;
    bool below = false;
    for (const Node* n = node; n && !below; n = n->GetParent())
        below = n == own;
    if (below) {
        AgentArgs::ErrorLine() << "Unable to attach \"" << child->mName << "\" to \""
                                                       << parent->mName << "\": it would hang below itself.\n";
        return;
    }
    own->AttachTo(node, keep);
}

Agent* OwnerOf(const Node* node) { return node ? node->GetAgent().Get() : nullptr; }

} // namespace

QV_SCRIPT_FUNCTION(Agents, AgentAttach)
{
    Ptr<Agent> child = AgentArgs::GetAgent(L, 1);
    Ptr<Agent> parent = AgentArgs::GetAgent(L, 2);
    const bool keep = KeepArg(L, 3);
    AgentArgs::Clear(L);
    if (child && parent && parent->GetNode())
        AttachBelow(child.Get(), parent.Get(), parent->GetNode(), keep);
    return 0;
}

// The node is the parent agent's skeleton node of that name, else a node of its own subtree.
QV_SCRIPT_FUNCTION(Agents, AgentAttachToNode)
{
    Ptr<Agent> child = AgentArgs::GetAgent(L, 1);
    Ptr<Agent> parent = AgentArgs::GetAgent(L, 2);
    const String name = AgentArgs::Text(L, 3);
    const bool keep = KeepArg(L, 4);
    AgentArgs::Clear(L);
    if (!child || !parent)
        return 0;
    Ptr<Node> node = parent->FindNode(Symbol(name));
    if (!node) {
        AgentArgs::ErrorLine() << "Unable to attach to node \"" << name << "\"\n";
        return 0;
    }
    AttachBelow(child.Get(), parent.Get(), node.Get(), keep);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentDetach)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const bool keep = KeepArg(L, 2);
    AgentArgs::Clear(L);
    if (agent && agent->GetNode() && agent->GetNode()->GetParent())
        agent->GetNode()->Detach(keep);
    return 0;
}

// Climbs from owner to owner: from the owner of the parent node the walk goes on at that owner's
// own node (an agent below a bone continues from the bone's agent). An agent is not its own
// ancestor. The walk is bounded by the node count, so nodes an agent owns outside its own
// subtree can never keep it going round.
QV_SCRIPT_FUNCTION(Agents, AgentIsAncestor)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    Ptr<Agent> other = AgentArgs::GetAgent(L, 2);
    AgentArgs::Clear(L);
    if (!agent || !other) {
        lua_pushnil(L);
        return 1;
    }
    bool found = false;
    Agent* current = agent.Get();
    for (int steps = 0; current && !found && steps < Node::kPoolCells; ++steps) {
        Node* node = current->GetNode();
        current = OwnerOf(node ? node->GetParent() : nullptr);
        found = current == other.Get();
    }
    lua_pushboolean(L, found);
    return 1;
}

// The owner of the parent node; no value when that node has no owner.
QV_SCRIPT_FUNCTION(Agents, AgentGetParent)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    Node* parent = agent && agent->GetNode() ? agent->GetNode()->GetParent() : nullptr;
    if (!parent) {
        lua_pushnil(L);
        return 1;
    }
    return AgentArgs::PushAgent(L, OwnerOf(parent));
}

// An agent's own skeleton root below its node counts as a child.
QV_SCRIPT_FUNCTION(Agents, AgentHasChild)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent || !agent->GetNode()) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, agent->GetNode()->GetFirstChild() != nullptr);
    return 1;
}

// The owner of the first child node, the one attached last.
QV_SCRIPT_FUNCTION(Agents, AgentGetChild)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    Node* first = agent && agent->GetNode() ? agent->GetNode()->GetFirstChild() : nullptr;
    if (!OwnerOf(first)) {
        lua_pushnil(L);
        return 1;
    }
    return AgentArgs::PushAgent(L, OwnerOf(first));
}

// The owners of the child nodes in sibling order, from 1. An owner may repeat (the agent itself
// for its skeleton root); a child without an owner still takes its index and leaves its entry
// unset.
QV_SCRIPT_FUNCTION(Agents, AgentGetChildren)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    Node* first = agent && agent->GetNode() ? agent->GetNode()->GetFirstChild() : nullptr;
    if (!OwnerOf(first)) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    int index = 1;
    for (Node* child = first; child; child = child->GetNextSibling(), ++index)
        if (AgentArgs::PushAgent(L, OwnerOf(child)) == 1)
            lua_rawseti(L, -2, index);
    return 1;
}
