/*
 * Forwards each call's value into a key of the target set, created locally when absent so that a
 * parent's key is not overwritten.
 */
#include "propset/PropertyKeyFunction.h"

#include "propset/PropertySet.h"

PropertyKeyFunction* PropertyKeyFunction::Create(PropertySet* pTarget, Symbol key)
{
    return new PropertyKeyFunction(pTarget, key);
}

void PropertyKeyFunction::Call(void* pValue, MetaClassDescription* pValueDesc)
{
    if (!mpTarget)
        return;
    if (PropertySet::KeyInfo* info = mpTarget->GetKeyInfo(mKey, true, false))
        info->SetValue(pValue, pValueDesc);
}
