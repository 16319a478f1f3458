#include "scene/Trigger.h"

void Trigger::UpdateAll() {}

void Trigger::RemoveAgentFromAll(Agent*) {}

void Trigger::ClearAll() {}
