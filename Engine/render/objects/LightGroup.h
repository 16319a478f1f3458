#pragma once
// LightGroup: a named set of lights of one scene, and the choice among them of the lights that
// light an object at a position. The scene makes its groups on demand, owns them and deletes them
// when it leaves the active list or is destroyed; the lights belong to their agents and leave
// every group when they go. Once per frame the group notes whether a member moved, was switched,
// joined or left, so that a lighting choice kept from an earlier frame can be redone.
//
// Selection visits the members in the order they joined and measures from the position to each
// light's agent. A light replaces a kept one only when it is strictly nearer, so among equal
// distances the earlier member wins; a light turned off is never chosen.
#include <cstdint>

#include "core/container/DCArray.h"
#include "core/container/LinkedList.h"
#include "core/math/Vector3.h"
#include "core/Periodic.h"
#include "core/string/String.h"

class LightInstance;

class LightGroup : public Periodic, public ListNode<LightGroup> {
public:
    // Joins the head of the per-frame list; no name, no members.
    LightGroup();
    LightGroup(const LightGroup&) = delete;
    LightGroup& operator=(const LightGroup&) = delete;
    // Empties the member list and leaves the per-frame list.
    ~LightGroup() override;

    // Adds the light once: a light listed twice would be chosen twice by one selection.
    void AddLight(LightInstance* light);
    // Drops every entry of the light; nothing when it is not a member.
    void RemoveLight(LightInstance* light);
    void Clear();
    bool Contains(LightInstance* light) const { return mLights.Contains(light); }

    // The per-frame step: notes whether any member moved by 1e-4 or more, was switched on or off,
    // or whether the membership changed since the last step.
    void PeriodicCall() override;
    // Whether the last per-frame step saw a change.
    bool HasChanged() const { return mbChanged; }
    // Whether a light joined or left since the last per-frame step.
    bool HasMembershipChanged() const { return mbMembershipChanged; }
    // Counts every join and leave over the group's life, whether or not frames pass: a kept
    // choice made at another count may hold a light that is no longer a member.
    uint32_t GetMembershipSerial() const { return mMembershipSerial; }

    // ---- Selection ------------------------------------------------------------------------------
    // Point lights are measured by Euclidean distance; with useRadius a light beyond its range
    // counts as 9999999 (after every light in range, yet able to fill an empty slot), one within
    // its minimum distance as 0, any other as its distance less the minimum. Lights at or beyond
    // the start distance of an operation are never chosen.

    // The nearest directional light (start 1000000); dir is left as it is when none is nearer.
    void FindNearestDirectionalLight(const Vector3& p, LightInstance*& dir) const;
    // The two nearest point lights, nearest first (start 10000000); the outputs are not cleared,
    // so a slot nothing fills keeps (or, for l1, receives from l0) the caller's value.
    void FindTwoNearestPointLights(const Vector3& p, LightInstance*& l0, LightInstance*& l1, bool useRadius) const;
    // The three nearest point lights, nearest first; the outputs are cleared first.
    void FindThreeNearestPointLights(const Vector3& p, LightInstance*& l0, LightInstance*& l1, LightInstance*& l2,
                                     bool useRadius) const;
    // The nearest ambient light, or null.
    void FindNearestAmbientLight(const Vector3& p, LightInstance*& amb) const;
    // Among lights marked as bump lights, by squared distance: the nearest point light and the
    // nearest directional light; a directional one stands in for a missing point one.
    void FindBumpLight(const Vector3& p, LightInstance*& bump, LightInstance*& dirBump) const;
    // The choice of the per-object lighting constants: two point lights, the directional light and
    // the bump light; when the second point light is the bump light the two change places (also
    // when both are empty, so a lone point light ends in l1). The caller clears l0, l1 and dir.
    void SelectLights(const Vector3& p, void* ignored, LightInstance*& l0, LightInstance*& l1, LightInstance*& dir,
                      LightInstance*& bump) const;
    // Three point lights (with useRadius) and the directional light, empty slots closed up, the
    // brighter (intensity x dimmer) of the first two first and the third first when brighter still.
    void SelectBrightestLights(const Vector3& p, void* ignored, LightInstance*& l0, LightInstance*& l1,
                               LightInstance*& l2, LightInstance*& dir, bool useRadius) const;
    // Three point lights, the directional light and the bump light; the first two change places
    // when the second is the bump light.
    void SelectThreeLights(const Vector3& p, void* ignored, LightInstance*& l0, LightInstance*& l1,
                           LightInstance*& l2, LightInstance*& dir, LightInstance*& bump) const;

    String mName;
    // The members in the order they joined.
    DCArray<LightInstance*> mLights;

private:
    void MembershipChanged();

    // Each member's world position and "Light Turned On" at the last per-frame step, in member
    // order.
    DCArray<Vector3> mPositionCache;
    DCArray<bool> mTurnedOnCache;
    bool mbChanged = false;
    bool mbMembershipChanged = false;
    uint32_t mMembershipSerial = 0;
};
