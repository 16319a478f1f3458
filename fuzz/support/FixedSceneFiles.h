#pragma once
// The files every input of a scene target shares, made once, at the first input, after the
// node pool the scene needs; and the records of the scenes those files hold.
#include <initializer_list>

#include "FuzzEnvironment.h"
#include "propset/PropertySet.h"
#include "resources/cache/Handle.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneKeyNames.h"
#include "script/ScriptManager.h"

namespace fuzz {

// A frame of the engine's loop, as far as scenes, agents and scripts go.
inline void SceneFrame()
{
    PropertySet::ProcessPendingChanges();
    Scene::ProcessPendingScenes();
    Agent::SetupPendingAgents();
    ScriptManager::Update();
    PropertySet::ProcessPendingChanges();
}

template <class Files>
const Files& FixedSceneFiles()
{
    static Files* sFiles = [] {
        BeginInput();
        if (!Node::HasPool())
            Node::CreatePool();
        return new Files;
    }();
    return *sFiles;
}

// Appends a record that starts visible, inherits the class sets in order, and enters it in the
// scene's map as a scene file would.
inline Scene::AgentInfo* AddSceneRecord(Scene& scene, const char* name, std::initializer_list<const char*> classSets)
{
    auto* info = new Scene::AgentInfo;
    info->mAgentName = name;
    for (const char* set : classSets)
        info->mAgentSceneProps.mParentList.push_back(Handle<PropertySet>(String(set)));
    info->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kStartVisibility, true);
    scene.mAgentList.AddTail(info);
    scene.mAgentMap[info->mAgentName.LowerCaseCopy()] = info;
    return info;
}

} // namespace fuzz
