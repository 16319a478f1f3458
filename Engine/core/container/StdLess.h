#pragma once
// The type name of the standard comparator that Map and Set carry in their own names:
// "struct std::less<class String>".
#include <functional>

#include "core/TypeName.h"

template <class T>
struct MetaTypeName<std::less<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("struct std::less", {MetaTypeName<T>::Get()});
        return sName;
    }
};
