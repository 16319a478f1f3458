#pragma once
// Descriptions and operations of the intrinsic types: bool, the integer and floating types and
// String. The installers run once at start-up; a second run changes nothing.
#include "meta/MetaClassDescriptionGetter.h"

// The scalar types store class flags 6 before their description is initialised, String 4.
#define QV_INTRINSIC_REGISTRATION(Type, Flags)                                      \
    template <>                                                                     \
    struct MetaTypeRegistration<Type> {                                             \
        static void PreInitialize(MetaClassDescription& d) { d.mFlags = (Flags); }  \
        static void InitMetaClassDescription(MetaClassDescription&) {}              \
    }

QV_INTRINSIC_REGISTRATION(bool, 6);
QV_INTRINSIC_REGISTRATION(char, 6);
QV_INTRINSIC_REGISTRATION(unsigned char, 6);
QV_INTRINSIC_REGISTRATION(short, 6);
QV_INTRINSIC_REGISTRATION(unsigned short, 6);
QV_INTRINSIC_REGISTRATION(int, 6);
QV_INTRINSIC_REGISTRATION(unsigned int, 6);
QV_INTRINSIC_REGISTRATION(long, 6);
QV_INTRINSIC_REGISTRATION(unsigned long, 6);
QV_INTRINSIC_REGISTRATION(float, 6);
QV_INTRINSIC_REGISTRATION(double, 6);
QV_INTRINSIC_REGISTRATION(unsigned long long, 6);
QV_INTRINSIC_REGISTRATION(String, 4);

namespace Meta {
void InstallIntrinsicToString();
void InstallIntrinsicFromString();
void InstallIntrinsicOp14();
void InstallIntrinsicObjectState();
void InstallIntrinsicEquivalence();
void InstallIntrinsicInterpolate();
void InstallIntrinsicConvertFrom();

// Run the ToString of the type's description (installed or default) and answer its result.
template <class T>
MetaOpResult ToString(String& out, const T& value);
} // namespace Meta
