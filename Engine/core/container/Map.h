#pragma once
// Map<K, V, Less>: the engine's ordered map: unique keys, iteration in ascending key order under
// Less, values that stay in place until their element is erased. It is the standard ordered map
// with its nodes on the engine heap, plus the container interface. Key orders: numbers
// numerically, Symbol by its 64-bit CRC, String by unsigned bytes with the shorter string first
// when one begins the other, pointers and Ptr by address.
#include <functional>
#include <map>
#include <type_traits>

#include "core/container/ContainerInterface.h"
#include "core/container/StdAllocator.h"
#include "core/container/StdLess.h"

template <class K, class V, class Less = std::less<K>, class Alloc = StdAllocator<std::pair<const K, V>>>
class Map : public ContainerInterface, public std::map<K, V, Less, Alloc> {
    using Base = std::map<K, V, Less, Alloc>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;

    Map() = default;
    Map(std::initializer_list<typename Base::value_type> items) : Base(items) {}
    Map(const Map& other) : ContainerInterface(), Base(other) {}
    Map& operator=(const Map& other)
    {
        if (this != &other)
            Base::operator=(other);
        return *this;
    }
    ~Map() = default;

    // The value of the key, or null; nothing is inserted.
    V* Find(const K& key)
    {
        iterator it = Base::find(key);
        return it == Base::end() ? nullptr : &it->second;
    }
    const V* Find(const K& key) const
    {
        const_iterator it = Base::find(key);
        return it == Base::end() ? nullptr : &it->second;
    }

    // Described by meta/MetaContainerDescriptions.h.
    using DescribedInMeta = Map;

    // For maps of owned pointers: deletes every value and empties the map.
    void DeleteAll()
        requires std::is_pointer_v<V>
    {
        for (auto& item : *this)
            delete item.second;
        Base::clear();
    }

    // Container interface. Positions count in key order from 0; an index of zero or less names
    // the first element, and a position past the end names none.
    MetaClassDescription* GetContainerDataClassDescription() const override { return ContainerElementType<V>::Description(); }
    int32_t GetSize() const override { return (int32_t)Base::size(); }

    // The key as text, written by the key type's ToString operation; empty when there is no such
    // element, and for untyped pointer keys, which have no text form.
    String GetElementName(int32_t index) const override
    {
        String name;
        if constexpr (!std::is_same_v<std::remove_cv_t<K>, void*>) {
            const_iterator it = At(index);
            if (it == Base::end())
                return name;
            MetaClassDescription* pKeyDesc = GetContainerKeyClassDescription();
            if (pKeyDesc && spElementToString)
                spElementToString(const_cast<K*>(&it->first), pKeyDesc, name);
        }
        return name;
    }
    void* GetElement(int32_t index) override
    {
        iterator it = At(index);
        return it == Base::end() ? nullptr : &it->second;
    }
    bool IsKeyed() const override { return true; }
    void* GetKey(int32_t index) override
    {
        iterator it = At(index);
        return it == Base::end() ? nullptr : const_cast<K*>(&it->first);
    }
    MetaClassDescription* GetContainerKeyClassDescription() const override { return ContainerElementType<K>::Description(); }

    // A negative index, or one at or past the count, changes nothing.
    void RemoveElement(int32_t index) override
    {
        if (index < 0 || index >= GetSize())
            return;
        Base::erase(At(index));
    }
    void AddElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) override
    {
        SetElement(index, pKey, pValue, pValueDesc);
    }
    // The key's value becomes a copy of the value, or the default value for a null value; the
    // key is inserted when missing. Without a key nothing happens.
    void SetElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) override
    {
        if (!pKey)
            return;
        V& slot = (*this)[*static_cast<const K*>(pKey)];
        if (pValue)
            slot = *static_cast<const V*>(pValue);
        else
            slot = V();
    }
    void VisitElements(ElementVisitor visit, void* pContext) override
    {
        for (auto& item : static_cast<Base&>(*this))
            if (!visit(pContext, const_cast<K*>(&item.first), &item.second))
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
    iterator At(int32_t index)
    {
        iterator it = Base::begin();
        for (int32_t i = 0; i < index && it != Base::end(); ++i)
            ++it;
        return it;
    }
};

template <class K, class V, class Less, class Alloc>
struct MetaTypeName<Map<K, V, Less, Alloc>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName(
            "class Map", {MetaTypeName<K>::Get(), MetaTypeName<V>::Get(), MetaTypeName<Less>::Get()});
        return sName;
    }
};
