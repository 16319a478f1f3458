#pragma once
// The key callbacks through which a render object follows its agent's module keys, from the
// function-object pool. A property file or a script may put a value of another type under a key;
// it is not the setter's argument and is ignored with a line instead of being read as one. The
// line names the object kind and the key kind (`Owner` "Mesh" with `KeyKind` "mesh key", "Light"
// with "light key", ...).
#include "core/console/ConsoleBase.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"

template <class Object, class T, const char* Owner, const char* KeyKind>
class ModuleKeyCallback final : public Method1<Object, T> {
public:
    using Method1<Object, T>::Method1;
    using FunctionBase::Call;

    void Call(void* pValue, MetaClassDescription* pType) override
    {
        MetaClassDescription* expected = GetMetaClassDescription<T>();
        if (pType != expected) {
            auto* object = static_cast<Object*>(this->GetObject());
            Agent* agent = object ? object->GetAgent() : nullptr;
            ConsoleOut(kConsoleLevelNotice)
                << Owner << " \"" << (agent ? agent->mName : String()) << "\": a " << KeyKind << " holds a "
                << (pType && pType->mpTypeInfoName ? pType->mpTypeInfoName : "value of no type") << " where a "
                << expected->mpTypeInfoName << " belongs; the value is ignored\n";
            return;
        }
        Method1<Object, T>::Call(pValue, pType);
    }
};

template <class T, const char* Owner, const char* KeyKind, class Object, class Setter>
void BindModuleKey(PropertySet& props, Object* object, Symbol key, Setter setter)
{
    using Callback = ModuleKeyCallback<Object, T, Owner, KeyKind>;
    static_assert(sizeof(Callback) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key simply stays unbound.
    if (FunctionBase* callback = new Callback(object, setter))
        props.AddKeyCallback(key, callback);
}
