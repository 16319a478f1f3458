// Agent records made, renamed, reordered, captured and restored while the game runs.
#include "scene/Agent.h"
#include "scene/Scene.h"

void Scene::AgentInfo::SetParentProperties(const Handle<PropertySet>&) {}

Scene::AgentInfo* Scene::CreateAgentInfo(const String&, const Handle<PropertySet>&, const Vector3&,
                                         const Quaternion&, bool)
{
    return nullptr;
}

Scene::AgentInfo* Scene::AddAgentInfo(const String& name, const Handle<PropertySet>& props)
{
    return CreateAgentInfo(name, props, Vector3(0.0f, 0.0f, 0.0f), Quaternion(0.0f, 0.0f, 0.0f, 1.0f), false);
}

Ptr<Agent> Scene::AddAgent(const String&, const Handle<PropertySet>&, const Vector3&, const Quaternion&, bool,
                           bool* created)
{
    if (created)
        *created = false;
    return nullptr;
}

void Scene::RenameAgent(const Ptr<Agent>&, const String&) {}
void Scene::MoveAgentInfoBefore(const String&, const String&) {}
void Scene::GetAgentNames(Set<String>&) {}
Handle<PropertySet> Scene::GetAgentSceneProps(const String&) { return Handle<PropertySet>(); }
Handle<PropertySet> Scene::GetAgentRuntimeProps(const String&) { return Handle<PropertySet>(); }
void Scene::CaptureAgentInfo(const Ptr<Agent>&, int) {}
void Scene::RestoreAgent(const Ptr<Agent>&, int) {}
void Scene::RestoreAllAgents(int) {}
