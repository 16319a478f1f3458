#pragma once
// List<T>: the engine's doubly linked list: the standard list with its nodes on the engine heap.
// It has no container interface; it is reached through its own operations and its description.
#include <list>
#include <type_traits>

#include "core/container/StdAllocator.h"
#include "core/TypeName.h"

template <class T>
class List : public std::list<T, StdAllocator<T>> {
    using Base = std::list<T, StdAllocator<T>>;

public:
    using Base::Base;

    // Described by meta/MetaContainerDescriptions.h.
    using DescribedInMeta = List;

    // For lists of owned pointers: deletes every object and empties the list.
    void DeleteAll()
        requires std::is_pointer_v<T>
    {
        for (T p : *this)
            delete p;
        Base::clear();
    }
};

template <class T>
struct MetaTypeName<List<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class List", {MetaTypeName<T>::Get()});
        return sName;
    }
};
