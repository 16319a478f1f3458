#pragma once
// Centre and radius.
#include "core/math/Vector3.h"

class MetaClassDescription;

struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(const Vector3& center, float radius) : mCenter(center), mRadius(radius) {}

    // Type description: members, class flags and installed operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Sphere, "class Sphere");
