#include "scene/Agent.h"

void Agent::SetupPendingAgents() {}
