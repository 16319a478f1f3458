#pragma once
// LUAFunction: an engine callback that calls a script function, so that property keys,
// subtitles, controllers and other engine events reach scripts through the engine's ordinary
// callback lists. It holds the function by a reference of the main state and is known by an
// identity: the CRC-32 of the function's name (or the reference, when made from a stack value).
// Every LUAFunction is in one global list; a new script state finds them all unbound.
//
// LUAPropertyKeyCallback: the callback through which a property set calls a script function
// when one key changes; it calls with the key (as a symbol value) and the key's current value.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/function/FunctionBase.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "script/LuaApi.h"

class PropertySet;

class LUAFunction : public FunctionBase, public ListNode<LUAFunction> {
public:
    // Unbound.
    LUAFunction();
    // Bound to the global function of that name.
    explicit LUAFunction(const String& name);
    // Bound to (a copy of) the value at that index of the main state; the identity is the
    // reference.
    explicit LUAFunction(int index);
    LUAFunction(const LUAFunction&) = delete;
    LUAFunction& operator=(const LUAFunction&) = delete;
    // Leaves the global list and releases the reference.
    ~LUAFunction() override;

    uintptr_t GetFunctionId() const override { return (uint32_t)mFunctionId; }
    using FunctionBase::Call;
    // Calls the script function with the value (ScriptManager::PushValue), as a script thread or
    // a protected call; nothing while unbound.
    void Call(void* pValue, MetaClassDescription* pValueDesc) override;
    // Binds the global of that name now, whatever it holds (nil leaves it unbound); answers the
    // new identity, 0 for the empty name.
    virtual int32_t SetFunction(const String& name);

    // The end of a script state: every LUAFunction forgets its function and identity.
    static void ResetAll();
    static LinkedList<LUAFunction>& GetList();

    int32_t mFunctionId = 0;
    int32_t mFunctionRef = -1;
};

class LUAPropertyKeyCallback : public LUAFunction {
public:
    LUAPropertyKeyCallback() = default;
    ~LUAPropertyKeyCallback() override { mpPropertySet = nullptr; }

    // The CRC-32 of the function's name continued over the key's 8 bytes: one function bound to
    // two keys gives two identities.
    uintptr_t GetFunctionId() const override;
    MetaClassDescription* GetArgDescription() const override { return mpKeyDescription; }
    using FunctionBase::Call;
    // Calls the script function with the key and the key's current value in the set.
    void Call(void* pValue, MetaClassDescription* pValueDesc) override;
    // Binds the value on top of L (popped), moved to the main state; the identity stays that
    // of the empty name.
    void SetFunctionFromStack(lua_State* L);

    Symbol mKey;
    PropertySet* mpPropertySet = nullptr;
    MetaClassDescription* mpKeyDescription = nullptr;
};
