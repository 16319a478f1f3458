#pragma once
// Descriptions and operations of the intrinsic types: bool, the integer and floating types and
// String. The installers run once at start-up; a second run changes nothing.
#include "meta/MetaClassDescriptionGetter.h"

namespace Meta {
// Every intrinsic installer, in start-up order: Serialize, ToString, FromString, 14, ObjectState,
// Equivalence, Interpolate, ConvertFrom. The start-up sequence (app/MetaInitialize.cpp) runs the
// animation's CreateAnimMixer installer between ObjectState and Equivalence.
void InstallIntrinsics();

void InstallIntrinsicSerialize();
// Also describes DebugString twice; both descriptions receive ToString.
void InstallIntrinsicToString();
// DebugString's FromString goes to the description its getter answers.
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
