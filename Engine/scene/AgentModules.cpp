#include "scene/AgentModules.h"

#include <algorithm>
#include <cstdint>

#include "anim/SkeletonInstance.h"
#include "anim/WalkAnimator.h"
#include "audio/FootSteps.h"
#include "audio/MoviePlayer.h"
#include "chore/LipSync.h"
#include "chore/Style.h"
#include "input/Rollover.h"
#include "path/NavCam.h"
#include "path/PathTo.h"
#include "render/objects/AfterEffect.h"
#include "render/objects/Camera.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_Text.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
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

// The module checks of one agent while its chain runs. The steps attach objects and bind keys;
// none changes the sets the agent inherits from, so the walk over the runtime set's parents,
// which every step's check would repeat, is made once (at the first check that needs it): it
// keeps the parent handles it meets, and each check compares its module's handle with those.
struct ChainChecks {
    // A parent handle met by the walk: its entry and the entry's object when the walk met it.
    struct Met {
        const HandleObjectInfo* mpEntry;
        const void* mpObject;
    };
    static constexpr int kMaxMet = 32;
    static constexpr int kNotWalked = -1;
    static constexpr int kTooMany = -2;  // more than kMaxMet: every check walks itself

    const Agent* mpAgent = nullptr;
    PropertySet* mpProps = nullptr;  // the runtime set of the first check
    int mCount = kNotWalked;
    Met mMet[kMaxMet];
};

ChainChecks* sChainChecks = nullptr;

// Keeps the parent handles of the set as the property set walks them for IsMyParent: depth first
// in list order, a parent already on the path or below the depth limit not entered. The walk
// goes on where a check would stop at its module, so it meets every handle any check meets.
// False when there are more different handles than the checks keep.
bool CollectParents(PropertySet* set, ChainChecks& checks, const PropertySet** path, int depth)
{
    path[depth] = set;
    for (const Handle<PropertySet>& h : set->mParentList) {
        const HandleObjectInfo* entry = h.GetHandleObjectInfo();
        const ChainChecks::Met met{entry, entry ? entry->mpObject : nullptr};
        const ChainChecks::Met* first = checks.mMet;
        const ChainChecks::Met* end = first + checks.mCount;
        const bool known = std::any_of(first, end, [&](const ChainChecks::Met& m) {
            return m.mpEntry == met.mpEntry && m.mpObject == met.mpObject;
        });
        if (!known) {
            if (checks.mCount == ChainChecks::kMaxMet)
                return false;
            checks.mMet[checks.mCount++] = met;
        }
        if (depth >= PropertySet::kMaxParentDepth)
            continue;
        PropertySet* parent = PropertySet::FromHandle(h);
        if (!parent || std::find(path, path + depth + 1, parent) != path + depth + 1)
            continue;
        if (!CollectParents(parent, checks, path, depth + 1))
            return false;
    }
    return true;
}

// Whether a handle the walk met equals the module's handle, by the rule of handle equality (the
// objects when both entries hold one, else the entries), with the module's entry as it is now:
// the check before this one may just have loaded its set.
bool MetAmongParents(const ChainChecks& checks, const Handle<PropertySet>& moduleProps)
{
    const HandleObjectInfo* module = moduleProps.GetHandleObjectInfo();
    const void* object = module ? module->mpObject : nullptr;
    for (int i = 0; i < checks.mCount; ++i) {
        const ChainChecks::Met& met = checks.mMet[i];
        const bool equal = met.mpEntry && module && met.mpObject && object ? met.mpObject == object
                                                                           : met.mpEntry == module;
        if (equal)
            return true;
    }
    return false;
}

} // namespace

PropertySet* ModulePropsOfAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!agent || !agent->mpNode)
        return nullptr;
    PropertySet* props = PropertySet::FromHandle(agent->mhProps);
    if (!props)
        return nullptr;
    ChainChecks* checks = sChainChecks;
    if (checks && checks->mpAgent == agent.Get() && !checks->mpProps)
        checks->mpProps = props;
    if (!checks || checks->mpAgent != agent.Get() || checks->mpProps != props || checks->mCount == ChainChecks::kTooMany)
        return props->IsMyParent(moduleProps, true) ? props : nullptr;
    // IsMyParent's own test first, with the same look-up of the module's set.
    if (PropertySet::FromHandle(moduleProps) == props)
        return props;
    if (checks->mCount == ChainChecks::kNotWalked) {
        checks->mCount = 0;
        const PropertySet* path[PropertySet::kMaxParentDepth + 1];
        if (!CollectParents(props, *checks, path, 0)) {
            checks->mCount = ChainChecks::kTooMany;
            return props->IsMyParent(moduleProps, true) ? props : nullptr;
        }
    }
    return MetAmongParents(*checks, moduleProps) ? props : nullptr;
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
    // A step may set up another agent's chain inside this one: the outer checks come back after.
    Handle<PropertySet>* handles = &GetAgentModuleProps(0);
    ChainChecks checks;
    checks.mpAgent = this;
    ChainChecks* outer = sChainChecks;
    sChainChecks = &checks;
    struct Restore {
        ChainChecks* mpOuter;
        ~Restore() { sChainChecks = mpOuter; }
    } restore{outer};
    for (const AgentModuleStep& step : sChain)
        if (step.mpFunction)
            step.mpFunction(self, handles[step.mModuleIndex]);
}
