// An agent's visibility: the hidden flag and the runtime key "Runtime: Visible" kept in step, the
// walk animator told, and the scene hidden with its own agent.
#include "anim/WalkAnimator.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneKeyNames.h"


void Agent::InitVisibility()
{
    PropertySet* props = PropertySet::FromHandle(mhProps);
    if (!props || props->ExistKey(SceneKeyNames::kRuntimeVisible, true))
        return;
    bool visible = true;
    bool start = true;
    if (props->GetKeyValue<bool>(SceneKeyNames::kStartVisibility, start, true))
        visible = start;
    if (PropertySet::KeyInfo* info = props->GetKeyInfo(SceneKeyNames::kRuntimeVisible, true, false))
        info->SetValue(&visible, GetMetaClassDescription<bool>());
}

void Agent::SetVisible(bool visible)
{
    // Unchanged: this also ends the round trip through the key's callback.
    if (mbHidden == !visible)
        return;
    mbHidden = !visible;
    if (PropertySet* props = PropertySet::FromHandle(mhProps))
        if (PropertySet::KeyInfo* info = props->GetKeyInfo(SceneKeyNames::kRuntimeVisible, true, false))
            info->SetValue(&visible, GetMetaClassDescription<bool>());
    if (mpNode)
        if (WalkAnimator* walker = mpNode->GetObjData<WalkAnimator>(Symbol(), false))
            walker->SetAgentHidden(!visible);
    if (mpScene && mpScene->GetSceneAgent().Get() == this)
        mpScene->SetHidden(!visible);
}

// Through the agent's own nodes (bones) to the agents hanging on them; each such agent is shown
// or hidden and what hangs on it in turn. The agent itself is left as it is.
void Agent::SetChildrenHidden(bool hidden, Node* start)
{
    Node* node = start ? start : mpNode.Get();
    if (!node)
        return;
    for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        Agent* owner = child->GetAgent().Get();
        if (!owner)
            continue;
        if (owner == this) {
            SetChildrenHidden(hidden, child);
        } else {
            owner->SetVisible(!hidden);
            owner->SetChildrenHidden(hidden, nullptr);
        }
    }
}
