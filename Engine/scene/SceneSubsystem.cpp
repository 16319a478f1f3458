#include "scene/CursorRollover.h"
#include "scene/SceneSubsystem.h"

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Physics.h"
#include "scene/Scene.h"

namespace {

// Agents belong to scenes, which are gone by now: one left over would keep a node of a pool
// about to be freed. It is unlinked from every other node and destroyed.
void ReleaseLeftoverAgents()
{
    auto& agents = Agent::GetAgentList();
    for (Agent* agent = agents.GetHead(); agent; agent = LinkedList<Agent, kAgentListAll>::Next(agent))
        ConsoleOut(kConsoleLevelNotice) << "SceneSubsystem::Reset: releasing agent \"" << agent->mName
                                        << "\" left behind\n";
    for (Agent* agent = agents.GetHead(); agent; agent = LinkedList<Agent, kAgentListAll>::Next(agent))
        agent->DetachNodeHierarchy();
    while (Agent* agent = agents.GetHead()) {
        Ptr<Agent> doomed(agent);
        Agent::Destroy(doomed);
        // Still there: its Destroy is already under way further up the stack.
        if (agents.GetHead() == agent)
            break;
    }
}

} // namespace

void SceneSubsystem::Reset()
{
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene)) {
        ConsoleOut(kConsoleLevelNotice) << "SceneSubsystem::Reset: removing active scene \"" << scene->GetName()
                                        << "\" left behind\n";
        scene->mAgentsToDestroy.ClearElements();
    }
    Scene::ClearPendingRequests();
    Scene::RemoveAllScenes();
    Agent::ResetSetupState();
    ReleaseLeftoverAgents();
    Scene::ResetSceneVolumes();
    // Callback names belong to the script state that registered them; a restart's scripts
    // register their own.
    Physics::ClearDoneMovingCallbacks();
    ResetCursorRolloverState();
}

void SceneSubsystem::ReleaseReferenceLocks()
{
    for (HandleObjectInfo* entry : HandleObjectInfo::GetGlobalList().Walk()) {
        if (!entry->mpObject || entry->mpObjectDescription != GetMetaClassDescription<Scene>())
            continue;
        Scene* scene = static_cast<Scene*>(entry->mpObject);
        scene->RetakeReferenceLocks();
        if (scene->mReferencedScenes.GetSize() > 0)
            scene->mbReferencesDropped = true;
        scene->mReferencedScenes.ClearElements();
    }
}
