/*
 * Turns a radius and two angles into a Cartesian offset, and compares triples field by field
 * without wrapping angles by full turns.
 */
#include "core/math/Polar.h"

#include <cmath>

Vector3 Polar::GetVector() const
{
    float cosPhi = std::cos(mPhi);
    Vector3 v(std::sin(mTheta) * cosPhi, std::sin(mPhi), std::cos(mTheta) * cosPhi);
    return v * mR;
}

bool Polar::IsEquivalent(const Polar& other) const
{
    const float tolerance = 1e-6f;
    return std::fabs(mR - other.mR) <= tolerance && std::fabs(mTheta - other.mTheta) <= tolerance &&
           std::fabs(mPhi - other.mPhi) <= tolerance;
}
