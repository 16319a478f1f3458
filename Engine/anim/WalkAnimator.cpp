/*
 * Describes the walk animator's members to the meta system and keeps the option word that all walk
 * animators share. The description pairs each member's name and byte offset with a function that
 * yields its type's description, so generic code can reach the members without knowing the class.
 * The option word lives outside the instances and is no part of that description.
 */
#include "anim/WalkAnimator.h"

#include <cstddef>

#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "meta/MetaValueDescriptions.h"

namespace {
// Zero until UseCurrentPriorities runs, which means the default priorities.
uint32_t sOptions = 0;
MetaMemberDescription sMembers[10];
}

// offsetof on a class with non-trivial members is conditionally supported; every compiler the
// engine builds with gives the plain layout offset, which is what the description records.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void WalkAnimator::InitMetaClassDescription(MetaClassDescription& d)
{
    // The slots follow the declaration order of the class; a member that is renamed or retyped
    // there needs its entry here changed as well.
    MetaMemberDescription* m = sMembers;
    // Every object pointer shares the one pointer description.
    Meta::SetMember(m[0], d, "mpAgent", offsetof(WalkAnimator, mpAgent), &GetElementClassDescription<Ptr<Agent>>);
    Meta::SetMember(m[1], d, "mpIdleController", offsetof(WalkAnimator, mpIdleController),
                    &GetElementClassDescription<Ptr<PlaybackController>>);
    Meta::SetMember(m[2], d, "mpFaceIdleController", offsetof(WalkAnimator, mpFaceIdleController),
                    &GetElementClassDescription<Ptr<PlaybackController>>);
    Meta::SetMember(m[3], d, "mpEyeController", offsetof(WalkAnimator, mpEyeController),
                    &GetElementClassDescription<Ptr<PlaybackController>>);
    Meta::SetMember(m[4], d, "mpTalkController", offsetof(WalkAnimator, mpTalkController),
                    &GetElementClassDescription<Ptr<PlaybackController>>);
    Meta::SetMember(m[5], d, "mpForwardController", offsetof(WalkAnimator, mpForwardController),
                    &GetElementClassDescription<Ptr<PlaybackController>>);
    Meta::SetMember(m[6], d, "mPrevPos", offsetof(WalkAnimator, mPrevPos), &GetMetaClassDescription<Vector3>);
    Meta::SetMember(m[7], d, "mPrevQuat", offsetof(WalkAnimator, mPrevQuat), &GetMetaClassDescription<Quaternion>);
    Meta::SetMember(m[8], d, "mIdleScaleRange", offsetof(WalkAnimator, mIdleScaleRange),
                    &GetMetaClassDescription<TRange<float>>);
    Meta::SetMember(m[9], d, "mIdleForceStart", offsetof(WalkAnimator, mIdleForceStart),
                    &GetMetaClassDescription<float>);
    // The count has to agree with the size of sMembers and the slots filled above, so adding a
    // member means changing all three.
    Meta::LinkMembers(d, m, 10);
}
#pragma GCC diagnostic pop

void WalkAnimator::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}

void WalkAnimator::UpdateAll(float) {}

// Or-ing keeps bits already set, so a repeated call changes nothing: 0 becomes 0x3 and stays 0x3.
void WalkAnimator::UseCurrentPriorities() { sOptions |= kOptionCurrentPriority | kOptionCurrentIdlePriority; }

uint32_t WalkAnimator::GetOptions() { return sOptions; }

void WalkAnimator::SetAgentHidden(bool) {}
