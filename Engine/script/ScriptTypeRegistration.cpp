#include "script/ScriptTypeRegistration.h"

namespace {

// Constant-initialised, so registrations of any source file can join it during static
// initialisation.
constinit ScriptTypeRegistration* sFirst = nullptr;

} // namespace

ScriptTypeRegistration::ScriptTypeRegistration(MetaClassDescription* (*getType)(), const ScriptTypeHooks& hooks)
    : mpGetType(getType), mHooks(hooks), mpNext(sFirst)
{
    sFirst = this;
}

// Only registrations that give the hook asked for are compared, so a lookup builds no other
// type's description.
const ScriptTypeHooks* ScriptTypeRegistration::FindPush(MetaClassDescription* type)
{
    for (const ScriptTypeRegistration* r = sFirst; r && type; r = r->mpNext)
        if (r->mHooks.mpPush && r->mpGetType() == type)
            return &r->mHooks;
    return nullptr;
}

const ScriptTypeHooks* ScriptTypeRegistration::FindStoreTable(MetaClassDescription* type)
{
    for (const ScriptTypeRegistration* r = sFirst; r && type; r = r->mpNext)
        if (r->mHooks.mpStoreTable && r->mpGetType() == type)
            return &r->mHooks;
    return nullptr;
}
