#include <vector>

#include "scene/Agent.h"

namespace {
void (*sAfterSetupHook)() = nullptr;
} // namespace

void Agent::SetAfterSetupHook(void (*hook)()) { sAfterSetupHook = hook; }

void Agent::SetupPendingAgents()
{
    std::vector<Agent*> batch;
    batch.swap(GetPendingAgents());
    if (!batch.empty() && sAfterSetupHook)
        sAfterSetupHook();
}
