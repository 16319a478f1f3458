#pragma once
// Agents, nodes and scene records for tests: agents made through Agent::Create and destroyed at
// the end of their scope, nodes from the pool, records entered into a scene as a file would.
#include "core/container/Ptr.h"
#include "core/string/Symbol.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace test {

class TempFileSystem;

// Makes the node pool when the process has none yet.
void EnsureNodePool();

// Writes the scene module's property set into the file system, as a project holds it, and
// registers the module sets of agents.
void WriteSceneModuleFile(const TempFileSystem& fs);

// An agent for the test's scope; its node is unlinked (children become roots in place) and the
// agent destroyed when the scope ends.
class ScopedAgent {
public:
    explicit ScopedAgent(const char* name, Scene* scene = nullptr);
    ~ScopedAgent();
    ScopedAgent(const ScopedAgent&) = delete;
    ScopedAgent& operator=(const ScopedAgent&) = delete;

    Agent* Get() const { return mAgent.Get(); }
    Agent* operator->() const { return mAgent.Get(); }
    Agent& operator*() const { return *mAgent; }
    operator Agent*() const { return mAgent.Get(); }
    const Ptr<Agent>& GetPtr() const { return mAgent; }

private:
    Ptr<Agent> mAgent;
};

// A pool node with that name owned by the agent (which may be null).
Ptr<Node> MakeNode(Symbol name, Agent* owner = nullptr);

// Appends a record of that name to the scene's list and enters it in the map.
Scene::AgentInfo* AddAgentInfo(Scene& scene, const char* name);

} // namespace test
