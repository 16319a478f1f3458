// The value holder of a property key.
#include <cstring>

#include "core/memory/EngineHeap.h"
#include "propset/PropertySet.h"
#include "platform/os/OsDebugOutput.h"

using ValueHolder = PropertySet::ValueHolder;

namespace {

// A held value is about to go (or to be rebuilt in place): those who hold on to it are told.
void ValueGoing(void* pValue, MetaClassDescription* pType, bool valueStays)
{
    if (ValueHolder::spValueGoing)
        ValueHolder::spValueGoing(pValue, pType, valueStays);
}

bool HasConstruct(MetaClassDescription* d) { return d && d->mpObjectFunctions && d->mpObjectFunctions->Construct; }
bool HasCopy(MetaClassDescription* d) { return d && d->mpObjectFunctions && d->mpObjectFunctions->CopyConstruct; }

// A handle holder takes an untyped handle's entry by assignment, so no object is read through
// a type it does not have.
bool IsHandleHolder(MetaClassDescription* d)
{
    return (d->mFlags & MetaFlag_Handle) && !(d->mFlags & MetaFlag_ScriptEnum);
}

} // namespace

ValueHolder::ValueHolder(const ValueHolder& other)
{
    if (other.mpValue)
        Store(other.mpValue, other.mpType);
}

bool ValueHolder::CanHold(MetaClassDescription* pType) { return HasConstruct(pType); }

bool ValueHolder::Accepts(const void* pSource, MetaClassDescription* pSourceType) const
{
    if (pSourceType == mpType)
        return true;
    uint32_t flags = mpType->mFlags;
    if (flags & MetaFlag_Enum)
        return pSourceType == GetMetaClassDescription<int>();
    if (!(flags & MetaFlag_ScriptEnum) && !(flags & MetaFlag_Handle))
        return false;
    if (!(flags & MetaFlag_ScriptEnum)) {
        if (pSourceType != GetMetaClassDescription<HandleBase>())
            return false;
        auto* held = static_cast<const HandleBase*>(mpValue);
        if (!held || held->IsEmpty())
            return true;
        auto* source = static_cast<const HandleBase*>(pSource);
        return source && !source->IsEmpty() && source->GetTypeDescription() == held->GetTypeDescription();
    }
    return pSourceType && (pSourceType->mFlags & MetaFlag_ScriptEnum);
}

void ValueHolder::ConstructValue(const void* pSource, MetaClassDescription* pSourceType)
{
    if (pSource && pSourceType != mpType && IsHandleHolder(mpType)) {
        mpType->Construct(mpValue);
        *static_cast<HandleBase*>(mpValue) = *static_cast<const HandleBase*>(pSource);
    } else if (pSource) {
        mpType->CopyConstruct(mpValue, pSource);
    } else {
        mpType->Construct(mpValue);
    }
}

bool ValueHolder::Store(const void* pSource, MetaClassDescription* pSourceType)
{
    if (!pSourceType)
        return false;

    if (!mpValue) {
        // The first store fixes the type and takes the storage.
        if (pSource ? !HasCopy(pSourceType) : !HasConstruct(pSourceType))
            return false;
        void* storage = mStorage;
        if (pSourceType->mClassSize > kInlineSize) {
            storage = EngineHeap::Alloc(pSourceType->mClassSize);
            if (!storage)
                return false;
        }
        mpType = pSourceType;
        mpValue = storage;
        ConstructValue(pSource, pSourceType);
        return true;
    }

    if (!Accepts(pSource, pSourceType)) {
        os::OutputDebugText("I don't think so!\n");
        return false;
    }
    bool handleAssign = pSource && pSourceType != mpType && IsHandleHolder(mpType);
    if (pSource ? !(handleAssign ? HasConstruct(mpType) : HasCopy(mpType)) : !HasConstruct(mpType))
        return false;

    // A source inside this holder's own value (a callback storing the value it was given) is
    // copied out first: the value is destroyed before the new one is built.
    ValueHolder saved;
    const char* begin = static_cast<const char*>(mpValue);
    const char* at = static_cast<const char*>(pSource);
    if (pSource && at >= begin && at < begin + mpType->mClassSize) {
        if (pSource == mpValue && pSourceType == mpType)
            return true;
        if (!saved.Store(pSource, pSourceType))
            return false;
        pSource = saved.mpValue;
    }
    ValueGoing(mpValue, mpType, true);
    mpType->Destroy(mpValue);
    ConstructValue(pSource, pSourceType);
    return true;
}

void ValueHolder::Clear()
{
    if (!mpValue)
        return;
    ValueGoing(mpValue, mpType, false);
    mpType->Destroy(mpValue);
    if (!IsInline())
        EngineHeap::Free(mpValue);
    mpValue = nullptr;
    mpType = nullptr;
}
