#pragma once
// Explicit type-name texts for described types. Stored files name their types by the Symbols of
// these cleaned texts, so every described type carries its name here, in one fixed form: "class X"
// or "struct X", template arguments written in full and joined by commas without blanks, a blank
// between two closing angle brackets, "T *" for pointers.
#include <initializer_list>

#include "core/string/String.h"

template <class T>
struct MetaTypeName;  // specialise with: static const char* Get();

#define QV_META_TYPE_NAME(Type, Text)                  \
    template <>                                        \
    struct MetaTypeName<Type> {                        \
        static const char* Get() { return Text; }      \
    }

namespace Meta {
// "class DCArray" + {"int"} gives "class DCArray<int>"; an argument ending in '>' is followed by a
// blank. The text is kept for the life of the process.
const char* ComposeTemplateName(const char* templateName, std::initializer_list<const char*> args);
const char* ComposePointerName(const char* pointeeName);
} // namespace Meta

template <class T>
struct MetaTypeName<T*> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposePointerName(MetaTypeName<T>::Get());
        return sName;
    }
};

QV_META_TYPE_NAME(bool, "bool");
QV_META_TYPE_NAME(char, "char");
QV_META_TYPE_NAME(signed char, "signed char");
QV_META_TYPE_NAME(unsigned char, "unsigned char");
QV_META_TYPE_NAME(short, "short");
QV_META_TYPE_NAME(unsigned short, "unsigned short");
QV_META_TYPE_NAME(int, "int");
QV_META_TYPE_NAME(unsigned int, "unsigned int");
// "long" and "unsigned long" are the stored 32-bit types; 64-bit values use long long.
QV_META_TYPE_NAME(long, "long");
QV_META_TYPE_NAME(unsigned long, "unsigned long");
QV_META_TYPE_NAME(long long, "__int64");
QV_META_TYPE_NAME(unsigned long long, "unsigned __int64");
QV_META_TYPE_NAME(float, "float");
QV_META_TYPE_NAME(double, "double");

class String;
class Symbol;
QV_META_TYPE_NAME(String, "class String");
QV_META_TYPE_NAME(Symbol, "class Symbol");
