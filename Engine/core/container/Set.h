#pragma once
// Set<T, Less>: the engine's ordered set of unique elements: the standard ordered set with its
// nodes on the engine heap, plus the container interface. Orders as for Map keys.
#include <functional>
#include <set>

#include "core/container/ContainerInterface.h"
#include "core/container/StdAllocator.h"
#include "core/container/StdLess.h"

template <class T, class Less = std::less<T>>
class Set : public ContainerInterface, public std::set<T, Less, StdAllocator<T>> {
    using Base = std::set<T, Less, StdAllocator<T>>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;

    Set() = default;
    Set(std::initializer_list<T> items) : Base(items) {}
    Set(const Set& other) : ContainerInterface(), Base(other) {}
    Set& operator=(const Set& other)
    {
        if (this != &other)
            Base::operator=(other);
        return *this;
    }
    ~Set() = default;

    // Described by meta/MetaContainerDescriptions.h.
    using DescribedInMeta = Set;

    // Container interface. Positions count in order from 0; an index of zero or less names the
    // first element, and a position past the end names none.
    MetaClassDescription* GetContainerDataClassDescription() const override { return ContainerElementType<T>::Description(); }
    int32_t GetSize() const override { return (int32_t)Base::size(); }
    // The index in decimal, whether or not such an element exists.
    String GetElementName(int32_t index) const override { return String((int)index); }
    void* GetElement(int32_t index) override
    {
        const_iterator it = At(index);
        return it == Base::end() ? nullptr : const_cast<T*>(&*it);
    }
    // A negative index, or one at or past the count, changes nothing.
    void RemoveElement(int32_t index) override
    {
        if (index < 0 || index >= GetSize())
            return;
        Base::erase(At(index));
    }
    // Inserts a copy of the value, or a default element for a null value; an element already
    // present leaves the set unchanged.
    void AddElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) override
    {
        if (pValue)
            Base::insert(*static_cast<const T*>(pValue));
        else
            Base::insert(T());
    }
    void SetElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) override {}
    void VisitElements(ElementVisitor visit, void* pContext) override
    {
        for (const T& element : *this)
            if (!visit(pContext, nullptr, const_cast<T*>(&element)))
                return;
    }

private:
    const_iterator At(int32_t index) const
    {
        const_iterator it = Base::begin();
        for (int32_t i = 0; i < index && it != Base::end(); ++i)
            ++it;
        return it;
    }
};

template <class T, class Less>
struct MetaTypeName<Set<T, Less>> {
    static const char* Get()
    {
        static const char* sName =
            Meta::ComposeTemplateName("class Set", {MetaTypeName<T>::Get(), MetaTypeName<Less>::Get()});
        return sName;
    }
};
