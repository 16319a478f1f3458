#include "scene/WeakRef.h"

#include "core/uid/IdSlotTable.h"
#include "scene/Agent.h"

WeakRef::WeakRef(Agent* agent) : mpObject(agent), mObjectId(agent ? agent->mObjectId : 0) {}

Agent* WeakRef::Resolve() const
{
    if (!mpObject || mObjectId == 0)
        return nullptr;
    return GetObjectSlotTable1().Resolve(mObjectId) == mpObject ? mpObject : nullptr;
}
