#include "render/objects/LightGroup.h"

#include <cmath>
#include <utility>

#include "render/objects/LightInstance.h"
#include "scene/Node.h"

namespace {

// Start distances of the selections: a light at or beyond them is never chosen.
constexpr float kDirectionalStart = 1000000.0f;
constexpr float kPointStart = 10000000.0f;
constexpr float kOutOfRange = 9999999.0f;
constexpr float kBumpStart = 1e16f;

// The light's agent position, without a call while the node's world pair is up to date.
Vector3 LightPosition(const LightInstance* light)
{
    Node* node = light->GetNode();
    if (!node)
        return Vector3();
    return node->IsGlobalTransformValid() ? node->mGlobal.mTrans : node->GetWorldPosition();
}

float LightSquaredDistance(const Vector3& p, const LightInstance* light) { return (p - LightPosition(light)).LengthSquared(); }

float LightDistance(const Vector3& p, const LightInstance* light) { return std::sqrt(LightSquaredDistance(p, light)); }

// The point light's distance, adjusted to its range and minimum distance when asked.
float PointDistance(const Vector3& p, const LightInstance* light, bool useRadius)
{
    const float d = LightDistance(p, light);
    if (!useRadius)
        return d;
    if (d > light->mMaxDistance)
        return kOutOfRange;
    if (d <= light->mMinDistance)
        return 0.0f;
    return d - light->mMinDistance;
}

bool IsCandidate(const LightInstance* light, int type) { return light->mLightType == type && light->mbTurnedOn; }

float Brightness(const LightInstance* light) { return light->mIntensity * light->mDimmer; }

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
    float best = kDirectionalStart;
    for (LightInstance* light : mLights) {
        if (!IsCandidate(light, LightType::kDirectional))
            continue;
        const float d = LightDistance(p, light);
        if (d < best) {
            best = d;
            dir = light;
        }
    }
}

void LightGroup::FindTwoNearestPointLights(const Vector3& p, LightInstance*& l0, LightInstance*& l1,
                                           bool useRadius) const
{
    float best0 = kPointStart, best1 = kPointStart;
    for (LightInstance* light : mLights) {
        if (!IsCandidate(light, LightType::kPoint))
            continue;
        const float d = PointDistance(p, light, useRadius);
        if (!(d < best1))
            continue;
        if (d < best0) {
            l1 = l0;
            best1 = best0;
            l0 = light;
            best0 = d;
        } else {
            l1 = light;
            best1 = d;
        }
    }
}

void LightGroup::FindThreeNearestPointLights(const Vector3& p, LightInstance*& l0, LightInstance*& l1,
                                             LightInstance*& l2, bool useRadius) const
{
    l0 = l1 = l2 = nullptr;
    float best0 = kPointStart, best1 = kPointStart, best2 = kPointStart;
    for (LightInstance* light : mLights) {
        if (!IsCandidate(light, LightType::kPoint))
            continue;
        const float d = PointDistance(p, light, useRadius);
        if (!(d < best2))
            continue;
        if (!(d < best1)) {
            l2 = light;
            best2 = d;
            continue;
        }
        l2 = l1;
        best2 = best1;
        if (d < best0) {
            l1 = l0;
            best1 = best0;
            l0 = light;
            best0 = d;
        } else {
            l1 = light;
            best1 = d;
        }
    }
}

void LightGroup::FindNearestAmbientLight(const Vector3& p, LightInstance*& amb) const
{
    amb = nullptr;
    float best = kPointStart;
    for (LightInstance* light : mLights) {
        if (!IsCandidate(light, LightType::kAmbient))
            continue;
        const float d = LightDistance(p, light);
        if (d < best) {
            best = d;
            amb = light;
        }
    }
}

void LightGroup::FindBumpLight(const Vector3& p, LightInstance*& bump, LightInstance*& dirBump) const
{
    bump = dirBump = nullptr;
    float bestPoint = kBumpStart, bestDirectional = kBumpStart;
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
    if (l0 && l1 && Brightness(l1) > Brightness(l0))
        std::swap(l0, l1);
    if (l0 && l2 && Brightness(l2) > Brightness(l0))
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
