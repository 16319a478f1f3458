#pragma once
// Walk animators: the walking and idle animation of agents that move. A walk animator is object
// data of its agent's node under the empty name. Only what scripts reach is here: the position
// it keeps between frames, its idle controller and the process-wide option word.
#include <cstdint>

#include "anim/PlaybackController.h"
#include "core/container/Ptr.h"
#include "core/math/Vector3.h"
#include "core/TypeName.h"

class WalkAnimator {
public:
    // Option bits: 0x1 gives one of its controllers the priority -1001 instead of -1000, 0x2
    // gives the idle controller -598 instead of -1000.
    static constexpr uint32_t kOptionCurrentPriority = 0x1;
    static constexpr uint32_t kOptionCurrentIdlePriority = 0x2;

    // Per frame with the frame time; no walk animator exists until agents walk.
    static void UpdateAll(float frameTime);

    // Sets both option bits; nothing clears them again.
    static void UseCurrentPriorities();
    static uint32_t GetOptions();

    // Told when its agent is hidden or shown; a hidden walker stops its walking animation once
    // walking exists. Nothing to do until then.
    void SetAgentHidden(bool hidden);

    Ptr<PlaybackController> mpIdleController;
    // The agent's world position at the end of the previous update.
    Vector3 mPrevPos;
};

QV_META_TYPE_NAME(WalkAnimator, "class WalkAnimator");
