#pragma once
// The track types of the animated_values target, in the order its byte 0 picks them: for each
// keyable value group below, its keyframed, compressed-key and constant track; then the three
// bit-packed tracks. The seed generator names its inputs' tracks through these numbers.
#include <cstdint>

namespace fuzz {

enum AnimatedValueGroup : uint8_t {
    kGroupAnimOrChore,
    kGroupBool,
    kGroupColor,
    kGroupFloat,
    kGroupMeshHandle,
    kGroupPhonemeTableHandle,
    kGroupTextureHandle,
    kGroupSoundHandle,
    kGroupInt,
    kGroupPhonemeKey,
    kGroupQuaternion,
    kGroupScriptEnum,
    kGroupString,
    kGroupVector3,
    kGroupCount
};

enum AnimatedTrackKind : uint8_t { kTrackKeyframed, kTrackCompressed, kTrackSingle, kTrackKindCount };

constexpr uint8_t TrackSelector(AnimatedValueGroup group, AnimatedTrackKind kind)
{
    return uint8_t(int(group) * int(kTrackKindCount) + int(kind));
}

constexpr uint8_t kTrackPackedVector3 = int(kGroupCount) * int(kTrackKindCount);
constexpr uint8_t kTrackPackedQuaternion = kTrackPackedVector3 + 1;
constexpr uint8_t kTrackPackedPhoneme = kTrackPackedVector3 + 2;
constexpr uint8_t kTrackCount = kTrackPackedVector3 + 3;

} // namespace fuzz
