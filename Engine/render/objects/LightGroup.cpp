#include "render/objects/LightGroup.h"

#include <cmath>
#include <utility>

#include "render/objects/LightInstance.h"
#include "scene/Node.h"

namespace {

// Start distances of the selections: a light at or beyond them is never chosen.
constexpr float kLightDirectionalStart = 1000000.0f;
constexpr float kLightPointStart = 10000000.0f;
constexpr float kLightOutOfRange = 9999999.0f;
constexpr float kLightBumpStart = 1e16f;

// The light's agent position, without a call while the node's world pair is up to date.
Vector3 LightPosition(const LightInstance* light)
{
    Node* node = light->GetNode();
    if (!node)
        return Vector3();
    return node->IsGlobalTransformValid() ? node->mGlobal.mTrans : node->GetWorldPosition();
}

float LightSquaredDistance(const Vector3& p, const LightInstance* light)
{
    return (p - LightPosition(light)).LengthSquared();
}

float LightDistance(const Vector3& p, const LightInstance* light) { return std::sqrt(LightSquaredDistance(p, light)); }

// The light's Euclidean distance when it may be strictly nearer than best, else best itself.
// Both squares are exact in double, so a squared distance at or above best squared has its root
// at or above best and is left out without taking the root; the others are measured and compared
// as they stand.
float LightNearerDistance(const Vector3& p, const LightInstance* light, float best)
{
    const float s = LightSquaredDistance(p, light);
    return (double)s < (double)best * (double)best ? std::sqrt(s) : best;
}

// The point light's distance adjusted to its range and minimum distance.
float LightRangedDistance(const Vector3& p, const LightInstance* light)
{
    const float d = LightDistance(p, light);
    if (d > light->mMaxDistance)
        return kLightOutOfRange;
    if (d <= light->mMinDistance)
        return 0.0f;
    return d - light->mMinDistance;
}

bool IsSelectableLight(const LightInstance* light, int type) { return light->mLightType == type && light->mbTurnedOn; }

float LightBrightness(const LightInstance* light) { return light->mIntensity * light->mDimmer; }

// The distance of a point light as the nearest-lights selections measure it, or best when it
// cannot be strictly nearer than best (bestSquared is best squared, in double, as above).
template <bool kUseRadius>
float LightCandidateDistance(const Vector3& p, const LightInstance* light, float best, double bestSquared)
{
    if constexpr (kUseRadius) {
        return LightRangedDistance(p, light);
    } else {
        const float s = LightSquaredDistance(p, light);
        return (double)s < bestSquared ? std::sqrt(s) : best;
    }
}

// The two and the three nearest point lights, nearest first, every slot starting at
// kLightPointStart: a light enters only when strictly nearer than the last slot and goes before every slot it is
// strictly nearer than, pushing the later ones down. The slots start with what the caller gave.
// The slots and their distances are kept in locals and written back at the end.
template <bool kUseRadius>
void TwoNearestLights(const DCArray<LightInstance*>& lights, const Vector3& point, LightInstance*& l0,
                      LightInstance*& l1)
{
    const Vector3 p = point;
    LightInstance *s0 = l0, *s1 = l1;
    float b0 = kLightPointStart, b1 = kLightPointStart;
    double b1Squared = (double)b1 * (double)b1;
    for (LightInstance* light : lights) {
        if (!IsSelectableLight(light, LightType::kPoint))
            continue;
        const float d = LightCandidateDistance<kUseRadius>(p, light, b1, b1Squared);
        if (!(d < b1))
            continue;
        if (d < b0) {
            s1 = s0;
            b1 = b0;
            s0 = light;
            b0 = d;
        } else {
            s1 = light;
            b1 = d;
        }
        b1Squared = (double)b1 * (double)b1;
    }
    l0 = s0;
    l1 = s1;
}

template <bool kUseRadius>
void ThreeNearestLights(const DCArray<LightInstance*>& lights, const Vector3& point, LightInstance*& l0,
                        LightInstance*& l1, LightInstance*& l2)
{
    const Vector3 p = point;
    LightInstance *s0 = l0, *s1 = l1, *s2 = l2;
    float b0 = kLightPointStart, b1 = kLightPointStart, b2 = kLightPointStart;
    double b2Squared = (double)b2 * (double)b2;
    for (LightInstance* light : lights) {
        if (!IsSelectableLight(light, LightType::kPoint))
            continue;
        const float d = LightCandidateDistance<kUseRadius>(p, light, b2, b2Squared);
        if (!(d < b2))
            continue;
        if (!(d < b1)) {
            s2 = light;
            b2 = d;
        } else {
            s2 = s1;
            b2 = b1;
            if (d < b0) {
                s1 = s0;
                b1 = b0;
                s0 = light;
                b0 = d;
            } else {
                s1 = light;
                b1 = d;
            }
        }
        b2Squared = (double)b2 * (double)b2;
    }
    l0 = s0;
    l1 = s1;
    l2 = s2;
}

} // namespace

LightGroup::LightGroup() = default;

LightGroup::~LightGroup() { Clear(); }

void LightGroup::MembershipChanged()
{
    mbMembershipChanged = true;
    ++mMembershipSerial;
}

void LightGroup::AddLight(LightInstance* light)
{
    if (!light || mLights.Contains(light))
        return;
    mLights.Add(light);
    MembershipChanged();
}

void LightGroup::RemoveLight(LightInstance* light)
{
    bool removed = false;
    for (int32_t i = mLights.IndexOf(light); i >= 0; i = mLights.IndexOf(light)) {
        mLights.RemoveElement(i);
        removed = true;
    }
    if (removed)
        MembershipChanged();
}

void LightGroup::Clear()
{
    mLights.ClearElements();
    MembershipChanged();
}

void LightGroup::PeriodicCall()
{
    mbChanged = false;
    const int32_t count = mLights.GetSize();
    if (mbMembershipChanged || mPositionCache.GetSize() != count) {
        mbChanged = true;
        mPositionCache.ClearElements();
        for (LightInstance* light : mLights)
            mPositionCache.Add(LightPosition(light));
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const Vector3 position = LightPosition(mLights[i]);
            if ((position - mPositionCache[i]).LengthSquared() >= 1e-8f) {
                mbChanged = true;
                mPositionCache[i] = position;
            }
        }
    }
    if (mbMembershipChanged || mTurnedOnCache.GetSize() != count) {
        mbChanged = true;
        mTurnedOnCache.ClearElements();
        for (LightInstance* light : mLights)
            mTurnedOnCache.Add(light->mbTurnedOn);
    } else {
        for (int32_t i = 0; i < count; ++i) {
            if (mLights[i]->mbTurnedOn != mTurnedOnCache[i]) {
                mbChanged = true;
                mTurnedOnCache[i] = mLights[i]->mbTurnedOn;
            }
        }
    }
    mbMembershipChanged = false;
}

void LightGroup::FindNearestDirectionalLight(const Vector3& p, LightInstance*& dir) const
{
    float best = kLightDirectionalStart;
    for (LightInstance* light : mLights) {
        if (!IsSelectableLight(light, LightType::kDirectional))
            continue;
        const float d = LightNearerDistance(p, light, best);
        if (d < best) {
            best = d;
            dir = light;
        }
    }
}

void LightGroup::FindTwoNearestPointLights(const Vector3& p, LightInstance*& l0, LightInstance*& l1,
                                           bool useRadius) const
{
    if (useRadius)
        TwoNearestLights<true>(mLights, p, l0, l1);
    else
        TwoNearestLights<false>(mLights, p, l0, l1);
}

void LightGroup::FindThreeNearestPointLights(const Vector3& p, LightInstance*& l0, LightInstance*& l1,
                                             LightInstance*& l2, bool useRadius) const
{
    l0 = l1 = l2 = nullptr;
    if (useRadius)
        ThreeNearestLights<true>(mLights, p, l0, l1, l2);
    else
        ThreeNearestLights<false>(mLights, p, l0, l1, l2);
}

void LightGroup::FindNearestAmbientLight(const Vector3& p, LightInstance*& amb) const
{
    amb = nullptr;
    float best = kLightPointStart;
    for (LightInstance* light : mLights) {
        if (!IsSelectableLight(light, LightType::kAmbient))
            continue;
        const float d = LightNearerDistance(p, light, best);
        if (d < best) {
            best = d;
            amb = light;
        }
    }
}

void LightGroup::FindBumpLight(const Vector3& p, LightInstance*& bump, LightInstance*& dirBump) const
{
    bump = dirBump = nullptr;
    float bestPoint = kLightBumpStart, bestDirectional = kLightBumpStart;
    for (LightInstance* light : mLights) {
        if (!light->mbBumpLight || !light->mbTurnedOn)
            continue;
        if (light->mLightType == LightType::kPoint) {
            const float d = LightSquaredDistance(p, light);
            if (d < bestPoint) {
                bestPoint = d;
                bump = light;
            }
        } else if (light->mLightType == LightType::kDirectional) {
            const float d = LightSquaredDistance(p, light);
            if (d < bestDirectional) {
                bestDirectional = d;
                dirBump = light;
            }
        }
    }
    if (!bump && dirBump)
        bump = dirBump;
}

void LightGroup::SelectLights(const Vector3& p, void*, LightInstance*& l0, LightInstance*& l1, LightInstance*& dir,
                              LightInstance*& bump) const
{
    FindTwoNearestPointLights(p, l0, l1, false);
    FindNearestDirectionalLight(p, dir);
    LightInstance* dirBump = nullptr;
    FindBumpLight(p, bump, dirBump);
    if (l1 == bump)
        std::swap(l0, l1);
}

void LightGroup::SelectBrightestLights(const Vector3& p, void*, LightInstance*& l0, LightInstance*& l1,
                                       LightInstance*& l2, LightInstance*& dir, bool useRadius) const
{
    FindThreeNearestPointLights(p, l0, l1, l2, useRadius);
    FindNearestDirectionalLight(p, dir);
    if (!l1) {
        l1 = l2;
        l2 = nullptr;
    }
    if (!l0) {
        l0 = l1;
        l1 = l2;
        l2 = nullptr;
    }
    if (l0 && l1 && LightBrightness(l1) > LightBrightness(l0))
        std::swap(l0, l1);
    if (l0 && l2 && LightBrightness(l2) > LightBrightness(l0))
        std::swap(l0, l2);
}

void LightGroup::SelectThreeLights(const Vector3& p, void*, LightInstance*& l0, LightInstance*& l1, LightInstance*& l2,
                                   LightInstance*& dir, LightInstance*& bump) const
{
    FindThreeNearestPointLights(p, l0, l1, l2, false);
    FindNearestDirectionalLight(p, dir);
    LightInstance* dirBump = nullptr;
    FindBumpLight(p, bump, dirBump);
    if (l1 == bump)
        std::swap(l0, l1);
}
