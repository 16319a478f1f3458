#include "scene/AgentModules.h"

#include "anim/SkeletonInstance.h"
#include "anim/WalkAnimator.h"
#include "audio/FootSteps.h"
#include "audio/MoviePlayer.h"
#include "chore/LipSync.h"
#include "chore/Style.h"
#include "input/Rollover.h"
#include "path/NavCam.h"
#include "path/PathTo.h"
#include "render/effects/AfterEffect.h"
#include "render/objects/Camera.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_Text.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/AgentModuleProps.h"
#include "scene/SceneInstData.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

namespace {

// Module handle positions of the chain's steps. "module_cursor.prop" (15) has no step: the
// cursor module is not offered to agents.
constexpr AgentModuleStep kDefaultChain[kAgentModuleChainLength] = {
    {"SceneInstData::SetupAgent", 0, &SceneInstData::SetupAgent},
    {"LightInstance::SetupAgent", 1, &LightInstance::SetupAgent},
    {"Camera::SetupAgent", 2, &Camera::SetupAgent},
    {"Selectable::SetupAgent", 3, &Selectable::SetupAgent},
    {"SkeletonInstance::SetupAgent", 4, &SkeletonInstance::SetupAgent},
    {"RenderObject_Mesh::SetupAgent", 5, &RenderObject_Mesh::SetupAgent},
    {"PathTo::SetupAgent", 6, &PathTo::SetupAgent},
    {"NavCam::SetupAgent", 7, &NavCam::SetupAgent},
    {"RenderObject_Text::SetupAgent", 8, &RenderObject_Text::SetupAgent},
    {"Rollover::SetupAgent", 9, &Rollover::SetupAgent},
    {"Trigger::SetupAgent", 10, &Trigger::SetupAgent},
    {"SetupDialogModule", 11, &SetupDialogModule},
    {"FootSteps::SetupAgent", 12, &FootSteps::SetupAgent},
    {"WalkAnimator::SetupAgent", 13, &WalkAnimator::SetupAgent},
    {"Style::SetupAgent", 14, &Style::SetupAgent},
    {"LipSync::SetupAgent", 16, &LipSync::SetupAgent},
    {"MoviePlayer::SetupAgent", 17, &MoviePlayer::SetupAgent},
    {"AfterEffect::SetupAgent", 18, &AfterEffect::SetupAgent},
};

AgentModuleStep sChain[kAgentModuleChainLength] = {
    kDefaultChain[0],  kDefaultChain[1],  kDefaultChain[2],  kDefaultChain[3],  kDefaultChain[4],
    kDefaultChain[5],  kDefaultChain[6],  kDefaultChain[7],  kDefaultChain[8],  kDefaultChain[9],
    kDefaultChain[10], kDefaultChain[11], kDefaultChain[12], kDefaultChain[13], kDefaultChain[14],
    kDefaultChain[15], kDefaultChain[16], kDefaultChain[17]};

} // namespace

PropertySet* ModulePropsOfAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!agent || !agent->mpNode)
        return nullptr;
    PropertySet* props = PropertySet::FromHandle(agent->mhProps);
    return props && props->IsMyParent(moduleProps, true) ? props : nullptr;
}

AgentModuleStep* GetAgentModuleChain() { return sChain; }

void ResetAgentModuleChain()
{
    for (int i = 0; i < kAgentModuleChainLength; ++i)
        sChain[i] = kDefaultChain[i];
}

void SetupDialogModule(const Ptr<Agent>&, const Handle<PropertySet>&) {}

// Every step sees the objects of the steps before it already attached. The steps report nothing
// and never stop the chain: an agent simply lacks the modules it does not inherit. The agent is
// held for the whole chain, since a step hands it on.
void Agent::AttachModules()
{
    const Ptr<Agent> self(this);
    for (const AgentModuleStep& step : sChain)
        if (step.mpFunction)
            step.mpFunction(self, GetAgentModuleProps(step.mModuleIndex));
}
