#include "scene/Trigger.h"

void Trigger::UpdateAll() {}
