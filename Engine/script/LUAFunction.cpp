/*
 * Lets engine callbacks run script functions held as references in the main state. Binding stores
 * a reference and an identity; a call pushes the function, then its arguments, hands over to
 * ScriptManager and restores the stack height. A reference of -1 means unbound, and calls then do
 * nothing.
 */
#include "script/LUAFunction.h"

#include "meta/MetaClassDescriptionGetter.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"

namespace {

// Built on first use, so a LUAFunction constructed during static initialisation already finds the
// list.
LinkedList<LUAFunction>& FunctionList()
{
    static LinkedList<LUAFunction> sList;
    return sList;
}

} // namespace

LUAFunction::LUAFunction() : FunctionBase(eFunctionKind_Script) { FunctionList().AddTail(this); }

LUAFunction::LUAFunction(const String& name) : LUAFunction() { SetFunction(name); }

LUAFunction::LUAFunction(int index) : LUAFunction()
{
    if (lua_State* L = ScriptManager::GetState()) {
        // Ref pops what it stores, so a copy is pushed and the caller's value stays in place.
        lua_pushvalue(L, index);
        mFunctionRef = Lua50::Ref(L);
        mFunctionId = mFunctionRef;
    }
}

LUAFunction::~LUAFunction()
{
    ScriptManager::Unref(mFunctionRef);
    FunctionList().Remove(this);
}

LinkedList<LUAFunction>& LUAFunction::GetList() { return FunctionList(); }

int32_t LUAFunction::SetFunction(const String& name)
{
    ScriptManager::Unref(mFunctionRef);
    // Cleared first, so an empty name or an absent state leaves the callback unbound.
    mFunctionRef = -1;
    lua_State* L = ScriptManager::GetState();
    if (L && !name.empty()) {
        PushGlobalProtected(L, name.c_str());
        mFunctionRef = Lua50::Ref(L);
    }
    mFunctionId = name.empty() ? 0 : (int32_t)name.CRC32(true);
    return mFunctionId;
}

void LUAFunction::Call(void* pValue, MetaClassDescription* pValueDesc)
{
    lua_State* L = ScriptManager::GetState();
    if (!L || mFunctionRef == -1)
        return;
    const int top = lua_gettop(L);
    Lua50::PushRef(L, mFunctionRef);
    ScriptManager::PushValue(L, pValue, pValueDesc);
    // The function's index: with top 3 it sits at 4 and its argument at 5.
    ScriptManager::CallOrStartThread(L, top + 1);
    lua_settop(L, top);
}

void LUAFunction::ResetAll()
{
    for (LUAFunction* f = FunctionList().GetHead(); f; f = LinkedList<LUAFunction>::Next(f)) {
        // The references are dropped without Unref: their numbers belong to the ending state and
        // could name other values in a new one.
        f->mFunctionRef = -1;
        f->mFunctionId = 0;
    }
}

uintptr_t LUAPropertyKeyCallback::GetFunctionId() const
{
    return ComputeCRC32((uint32_t)mFunctionId, &mKey.mCrc64, sizeof(mKey.mCrc64));
}

void LUAPropertyKeyCallback::Call(void*, MetaClassDescription*)
{
    lua_State* L = ScriptManager::GetState();
    if (!L || mFunctionRef == -1 || !mpPropertySet)
        return;
    const int top = lua_gettop(L);
    Lua50::PushRef(L, mFunctionRef);
    ScriptManager::PushValue(L, &mKey, GetMetaClassDescription<Symbol>());
    ScriptManager::PushPropertyValue(L, mpPropertySet, mKey);
    ScriptManager::CallOrStartThread(L, top + 1);
    lua_settop(L, top);
}

void LUAPropertyKeyCallback::SetFunctionFromStack(lua_State* L)
{
    lua_State* main = ScriptManager::GetState();
    if (!main || !L)
        return;
    ScriptManager::Unref(mFunctionRef);
    if (L != main)
        lua_xmove(L, main, 1);
    mFunctionRef = Lua50::Ref(main);
    // With 0 here, GetFunctionId depends on mKey alone.
    mFunctionId = 0;
}
