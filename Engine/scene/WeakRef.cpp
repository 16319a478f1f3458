#include "scene/WeakRef.h"

#include "scene/Agent.h"

WeakRef::WeakRef(Agent* agent) : mpObject(agent), mObjectId(agent ? agent->mObjectId : 0) {}
