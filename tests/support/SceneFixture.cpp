/*
 * Puts agents, nodes and scene records in place for a test. The makers of agents and of nodes both
 * see to the node pool first, so either may be called first.
 */
#include "support/SceneFixture.h"

#include "propset/PropertySet.h"
#include "scene/AgentModuleProps.h"
#include "scene/SceneInstData.h"
#include "support/SceneBuilder.h"
#include "support/TempFileSystem.h"

namespace test {

void EnsureNodePool()
{
    if (!Node::HasPool())
        Node::CreatePool();
}

void WriteSceneModuleFile(const TempFileSystem& fs)
{
    PropertySet module;
    SceneInstData::AddModuleKeys(module);
    fs.WriteFile(SceneInstData::kModulePropsName, WritePropertySetFile(module));
    RegisterAgentModuleProps();
}

ScopedAgent::ScopedAgent(const char* name, Scene* scene)
{
    EnsureNodePool();
    mAgent = Agent::Create(String(name), Ptr<Scene>(scene));
}

ScopedAgent::~ScopedAgent()
{
    if (!mAgent)
        return;
    Node* node = mAgent->GetNode();
    // Each detach takes the child off the node, so the loop asks for the first child again until
    // none is left.
    while (Node* child = node->GetFirstChild())
        child->Detach(true);
    node->Detach(true);
    Agent::Destroy(mAgent);
}

Ptr<Node> MakeNode(Symbol name, Agent* owner)
{
    EnsureNodePool();
    Ptr<Node> node = Node::Allocate();
    node->mName = name;
    node->SetAgent(Ptr<Agent>(owner));
    return node;
}

Scene::AgentInfo* AddAgentInfo(Scene& scene, const char* name)
{
    auto* info = new Scene::AgentInfo;
    info->mAgentName = name;
    scene.mAgentList.AddTail(info);
    // The key is the lower-case name while the record keeps its spelling: "Door" is entered under
    // "door". A second record of that name takes over the map entry, and both stay in the list.
    scene.mAgentMap[info->mAgentName.LowerCaseCopy()] = info;
    return info;
}

} // namespace test
