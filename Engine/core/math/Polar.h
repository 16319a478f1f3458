#pragma once
// Polar coordinates of camera orbits: radius mR, yaw mTheta about +Y and elevation mPhi above the
// XZ plane (radians).
#include "core/math/Vector3.h"

struct Polar {
    float mR = 1.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    constexpr Polar() = default;
    constexpr Polar(float r, float theta, float phi) : mR(r), mTheta(theta), mPhi(phi) {}

    // Its description belongs to the script layer: members mR, mTheta, mPhi; equivalence and the
    // text form of the value types.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // mR * (sin mTheta * cos mPhi, sin mPhi, cos mTheta * cos mPhi): (0, 0, mR) turned about
    // (-1, 0, 0) by mPhi, then about up by mTheta.
    Vector3 GetVector() const;

    // Equal when each of mR, mTheta and mPhi differs by no more than 1e-6.
    bool IsEquivalent(const Polar& other) const;
};

QV_META_TYPE_NAME(Polar, "class Polar");
