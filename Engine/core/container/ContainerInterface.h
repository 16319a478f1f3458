#pragma once
// ContainerInterface: the base of every engine container that generic code (reflection, the
// script bridge, editors) walks without knowing the element type. Twelve operations read the
// count, reach each element with its type description, and add, replace, remove and clear
// elements. It holds no data. It has no virtual destructor: a container is destroyed through
// its own type or through its type description.
#include <cstdint>

#include "core/string/String.h"
#include "meta/MetaTypeName.h"

class MetaClassDescription;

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

    // The interface's own type description: no members; script references and CollectTyped
    // over the elements.
    static void InitMetaClassDescription(MetaClassDescription& d);

protected:
    ContainerInterface() = default;
    ContainerInterface(const ContainerInterface&) = default;
    ContainerInterface& operator=(const ContainerInterface&) = default;

public:
    ~ContainerInterface() = default;
};

QV_META_TYPE_NAME(ContainerInterface, "class ContainerInterface");
