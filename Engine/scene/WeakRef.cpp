/*
 * Pairs an agent pointer with its object id; id 0 stands for no agent and skips the lookup.
 */
#include "scene/WeakRef.h"

#include "core/uid/IdSlotTable.h"
#include "scene/Agent.h"

WeakRef::WeakRef(Agent* agent) : mpObject(agent), mObjectId(agent ? agent->mObjectId : 0) {}

Agent* WeakRef::Resolve() const
{
    mpObject = mObjectId == 0 ? nullptr : static_cast<Agent*>(GetObjectSlotTable1().Resolve(mObjectId));
    return mpObject;
}
