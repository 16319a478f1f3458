#pragma once
// Walk animators: the walking and idle animation of agents that move. A walk animator is object
// data of its agent's node under the empty name. Only what scripts reach is here: the position
// it keeps between frames, its idle controller and the process-wide option word.
#include <cstdint>

#include "anim/PlaybackController.h"
#include "core/container/Ptr.h"
#include "core/math/Quaternion.h"
#include "core/math/TRange.h"
#include "core/math/Vector3.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class Agent;
class MetaClassDescription;
class PropertySet;

class WalkAnimator {
public:
    // Option bits: 0x1 gives one of its controllers the priority -1001 instead of -1000, 0x2
    // gives the idle controller -598 instead of -1000.
    static constexpr uint32_t kOptionCurrentPriority = 0x1;
    static constexpr uint32_t kOptionCurrentIdlePriority = 0x2;

    // Type description: the ten members below in order. Its object functions are the plain ones:
    // a copy copies every member, so it takes a reference on each of the controllers.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until
    // walking is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Per frame with the frame time; no walk animator exists until agents walk.
    static void UpdateAll(float frameTime);

    // Sets both option bits; nothing clears them again.
    static void UseCurrentPriorities();
    static uint32_t GetOptions();

    // Told when its agent is hidden or shown; a hidden walker stops its walking animation once
    // walking exists. Nothing to do until then.
    void SetAgentHidden(bool hidden);

    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    Ptr<PlaybackController> mpForwardController;
    // The agent's world position and orientation at the end of the previous update.
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    TRange<float> mIdleScaleRange;
    float mIdleForceStart = 0.0f;
};

QV_META_TYPE_NAME(WalkAnimator, "class WalkAnimator");
