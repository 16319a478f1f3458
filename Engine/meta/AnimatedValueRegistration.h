#pragma once
// Start-up registration of the animated value types, so that animation files can name any of
// them: for each keyable value type, one group getter describes KeyframedValue<T>, then
// CompressedKeys<T>, then SingleValue<T>.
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

} // namespace Meta
