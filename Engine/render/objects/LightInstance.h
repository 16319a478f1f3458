#pragma once
// LightInstance: the light module data of an agent. It joins its agent's scene's light list when
// made and leaves it (and every light group it names) when destroyed. The light's own keys and
// colours come with the light module.
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/container/Set.h"
#include "core/string/String.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;
class Scene;

class LightInstance : public ListNode<LightInstance> {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Joins the scene of the agent, when it has one.
    explicit LightInstance(const Ptr<Agent>& agent);
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;
    virtual ~LightInstance();

    Agent* GetAgent() const { return mpAgent.Get(); }
    Scene* GetScene() const { return mpScene; }

    // The names of the light groups the light belongs to.
    Set<String> mGroupNames;

private:
    Ptr<Agent> mpAgent;
    Scene* mpScene = nullptr;
};
