#pragma once
// ContainerInterface: the base of every engine container that generic code (reflection, the
// script bridge, editors) walks without knowing the element type. Twelve operations read the
// count, reach each element with its type description, and add, replace, remove and clear
// elements. It holds no data. It has no virtual destructor: a container is destroyed through
// its own type or through its type description.
//
// The type descriptions of the held types come from the meta layer, which sits above: it fills
// the slot of a held type when it builds the description of a container over that type, and it
// installs the text conversion of keys. A container whose own description was never built
// answers null for the types it holds and empty key names.
#include <cstdint>
#include <type_traits>

#include "core/TypeName.h"
#include "core/string/String.h"

class MetaClassDescription;

// The description of a type that containers hold, as the meta layer filled it in.
template <class T>
struct ContainerElementType {
    static inline MetaClassDescription* (*spGetDescription)() = nullptr;
    static MetaClassDescription* Description() { return spGetDescription ? spGetDescription() : nullptr; }
};

// Every object pointer shares one slot: the description of Ptr<PtrBase>, which the meta layer
// fills when it installs its intrinsic types, so a container of pointers answers it even when
// its own description was never built.
template <class T>
class Ptr;
struct ObjectPointerElementType {
    static inline MetaClassDescription* (*spGetDescription)() = nullptr;
    static MetaClassDescription* Description() { return spGetDescription ? spGetDescription() : nullptr; }
};
template <class T>
struct ContainerElementType<Ptr<T>> : ObjectPointerElementType {};

class ContainerInterface {
public:
    virtual MetaClassDescription* GetContainerDataClassDescription() const = 0;
    virtual int32_t GetSize() const = 0;
    virtual String GetElementName(int32_t index) const = 0;
    virtual void* GetElement(int32_t index) = 0;
    virtual bool IsKeyed() const { return false; }
    virtual void* GetKey(int32_t index) { return nullptr; }
    virtual MetaClassDescription* GetContainerKeyClassDescription() const { return nullptr; }
    virtual void AllocateElements(int32_t count) {}
    virtual void ClearElements() {}
    virtual void RemoveElement(int32_t index) = 0;
    // The key and value pointers address objects of the key and element types; a null value
    // asks for a default element. The description names the value's type.
    virtual void AddElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) = 0;
    virtual void SetElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) = 0;

    // Visits every element in position order with its key (null without keys), in one walk:
    // reaching each element by position walks an ordered container from its start every time.
    // The visitor answers false to stop; it must not change the container.
    using ElementVisitor = bool (*)(void* pContext, void* pKey, void* pElement);
    virtual void VisitElements(ElementVisitor visit, void* pContext)
    {
        const int32_t count = GetSize();
        for (int32_t i = 0; i < count; ++i)
            if (!visit(pContext, GetKey(i), GetElement(i)))
                return;
    }
    // The same with any callable taking (key, element) and answering whether to go on.
    template <class Fn>
    void ForEachElement(Fn&& fn)
    {
        using Callable = std::remove_reference_t<Fn>;
        VisitElements([](void* pContext, void* pKey, void* pElement) -> bool {
            return (*static_cast<Callable*>(pContext))(pKey, pElement);
        }, const_cast<void*>(static_cast<const void*>(&fn)));
    }

    // The interface's own type description: no members; script references and CollectTyped
    // over the elements.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Writes an element's text form through its type's ToString operation (installed by the
    // meta layer; keyed containers name their elements by their keys).
    static inline void (*spElementToString)(void* pElement, MetaClassDescription* pDesc, String& out) = nullptr;

protected:
    ContainerInterface() = default;
    ContainerInterface(const ContainerInterface&) = default;
    ContainerInterface& operator=(const ContainerInterface&) = default;

public:
    ~ContainerInterface() = default;
};

QV_META_TYPE_NAME(ContainerInterface, "class ContainerInterface");
