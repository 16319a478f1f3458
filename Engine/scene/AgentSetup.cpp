#include "scene/Agent.h"

namespace {
void (*sAfterSetupHook)() = nullptr;
} // namespace

void Agent::SetAfterSetupHook(void (*hook)()) { sAfterSetupHook = hook; }

void Agent::SetupPendingAgents()
{
    auto& pending = GetPendingList();
    if (!pending.GetHead())
        return;
    while (Agent* agent = pending.GetHead())
        pending.Remove(agent);
    if (sAfterSetupHook)
        sAfterSetupHook();
}
