#include <vector>

#include "app/SaveGame.h"
#include "scene/Agent.h"

void Agent::SetupPendingAgents()
{
    std::vector<Agent*> batch;
    batch.swap(GetPendingAgents());
    if (!batch.empty())
        SaveGame::ApplySavedAgents();
}
