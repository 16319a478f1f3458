#pragma once
// The animation's steps of the start-up registration (app/MetaInitialize.cpp): the animated value
// types, so that animation files can name any of them (for each keyable value type, one group
// getter describes KeyframedValue<T>, then CompressedKeys<T>, then SingleValue<T>), the packed
// key types, and the CreateAnimMixer installer (the mixers of the handle types are bound through
// BindHandleAnimMixer, anim/AnimationMixer.h).
#include "anim/AnimationMixer.h"
#include "anim/CompressedKeys.h"
#include "anim/KeyframedValue.h"
#include "anim/SingleValue.h"

namespace Meta {

template <class T>
void RegisterAnimatedValueGroup()
{
    GetMetaClassDescription<KeyframedValue<T>>();
    GetMetaClassDescription<CompressedKeys<T>>();
    GetMetaClassDescription<SingleValue<T>>();
}

// The groups of every keyable value type, in start-up order.
void RegisterAnimatedValueTypes();


// CompressedPhonemeKeys, CompressedQuaternionKeys2, CompressedVector3Keys2.
void RegisterCompressedKeyTypes();

// CreateAnimMixer (7) of the animatable value types (AnimMixerOperations.cpp); the start-up
// sequence runs it among the intrinsic installers, after ObjectState.
void InstallAnimMixerOperations();

} // namespace Meta
