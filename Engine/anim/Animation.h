#pragma once
// An animation resource: a set of value tracks, read from .anm files. Animations and the classes
// derived from them report their own description and object start, so generic code reaches the
// concrete object behind an Animation pointer.
#include "meta/MetaObjectFunctionTables.h"

class Animation {
public:
    Animation() = default;
    Animation(const Animation&) = default;
    virtual ~Animation() = default;
    QV_META_OBJECT_IDENTITY_DECL();

    // Type tag "anm"; CastToConcreteObject through the two virtual operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Animation, "class Animation");
