#include "anim/AnimOrChore.h"

#include "anim/AnimatedValueDescriptions.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptTypeRegistration.h"

namespace {
MetaMemberDescription sMembers[2];

// A handle whose entry holds its object or loads it now.
bool HandleHasObject(const HandleBase& handle)
{
    return handle.GetHandleObjectInfo() && handle.GetHandleObjectPointer();
}

// Scripts see the pair as the table of the chore's cache entry when the chore is there, else
// that of the animation's; nil when neither is.
void PushAnimOrChore(lua_State* L, const void* value)
{
    const auto* pair = static_cast<const AnimOrChore*>(value);
    ScriptObject* object = nullptr;
    if (HandleHasObject(pair->mhChore))
        object = ScriptManager::RetrieveScriptObject(pair->mhChore);
    else if (HandleHasObject(pair->mhAnim))
        object = ScriptManager::RetrieveScriptObject(pair->mhAnim);
    if (object)
        object->PushTable(L);
    else
        lua_pushnil(L);
}

// A table given for the pair names an animation's or a chore's cache entry; anything else stores
// nothing.
void StoreAnimOrChore(lua_State* L, PropertySet* set, Symbol key, int index)
{
    Ptr<HandleObjectInfo> entry = ScriptManager::GetHandleObjectInfoParameter(L, index);
    AnimOrChore value;
    if (entry && entry->mpObjectDescription == GetMetaClassDescription<Animation>())
        value.mhAnim = Handle<Animation>(entry);
    else if (entry && entry->mpObjectDescription == GetMetaClassDescription<Chore>())
        value.mhChore = Handle<Chore>(entry);
    else
        return;
    set->SetKeyValue<AnimOrChore>(key, value);
}

ScriptTypeRegistration sAnimOrChoreScripts(&GetMetaClassDescription<AnimOrChore>,
                                           {&PushAnimOrChore, &StoreAnimOrChore});

} // namespace

void AnimOrChore::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= 0x4;
    AnimOrChore probe;
    Meta::SetMember(sMembers[0], d, "mhAnim", Meta::FieldOffset(&probe, &probe.mhAnim),
                    &GetMetaClassDescription<Handle<Animation>>);
    Meta::SetMember(sMembers[1], d, "mhChore", Meta::FieldOffset(&probe, &probe.mhChore),
                    &GetMetaClassDescription<Handle<Chore>>);
    Meta::LinkMembers(d, sMembers, 2);
}
