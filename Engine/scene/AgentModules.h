#pragma once
// The agent module chain: the fixed list of module set-up steps that every agent is offered when
// it is set up. Each step checks whether the agent's runtime property set inherits its module's
// property set and, when it does, attaches the module's object to the agent's node.
//
// The chain is a table so that tests can record or replace its steps; ResetAgentModuleChain puts
// the engine's own steps back.
#include "core/container/Ptr.h"
#include "core/string/Symbol.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

// A module's set-up step: the agent being set up and the handle of the module's property set.
using AgentModuleStepFunction = void (*)(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

struct AgentModuleStep {
    const char* mpName;                  // the step's function, for messages and tests
    int mModuleIndex;                    // its module in the module handle order (GetAgentModuleProps)
    AgentModuleStepFunction mpFunction;  // null: the step is skipped
};

constexpr int kAgentModuleChainLength = 18;

// The agent's runtime property set when the agent has a node and the set inherits the module's
// set (parents searched); else null. Every set-up step starts with this test.
PropertySet* ModulePropsOfAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

// The chain in calling order. Entries may be replaced (tests record the calls this way).
AgentModuleStep* GetAgentModuleChain();
// The engine's own steps back in every entry.
void ResetAgentModuleChain();

// The dialog module's step: dialog agents get no object of their own.
void SetupDialogModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

// The symbols of a module's key names, hashed once: every agent's set-up binds each key of its
// modules, and a symbol is the same value however often its name is hashed.
template <int N>
class ModuleKeySymbols {
public:
    explicit ModuleKeySymbols(const char* const (&names)[N])
    {
        for (int i = 0; i < N; ++i)
            mSymbols[i] = Symbol(names[i]);
    }
    const Symbol& operator[](int index) const { return mSymbols[index]; }

private:
    Symbol mSymbols[N];
};
