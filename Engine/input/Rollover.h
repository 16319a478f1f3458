#pragma once
// Rollover: what an agent shows while the cursor is over it. Agents inheriting
// "module_rollover.prop" carry one on their node; so far it keeps the agent's cursor property set
// ("Rollover Cursor Props") locked in memory, which the cursor takes while it rests on the agent.
#include "core/container/Ptr.h"
#include "core/string/Symbol.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class Rollover {
public:
    // The name the rollover's object data is kept under on the agent's node.
    static Symbol GetDataName() { return Symbol(); }

    // Its step of the agent module chain: an agent whose property set inherits the module gets a
    // Rollover holding the cursor property set its "Rollover Cursor Props" names (parents
    // searched; none when the key is absent), attached to its node.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
    // The agent's Rollover, or null; none is created.
    static Rollover* Find(const Agent* agent);

    Rollover() = default;
    Rollover(const Rollover&) = delete;
    Rollover& operator=(const Rollover&) = delete;

    // Locks the new set's entry before the old one is unlocked.
    void SetCursorProps(const Handle<PropertySet>& props) { mhCursorProps = props; }
    const HandleLock<PropertySet>& GetCursorProps() const { return mhCursorProps; }

private:
    HandleLock<PropertySet> mhCursorProps;
};

QV_META_TYPE_NAME(Rollover, "class Rollover");
