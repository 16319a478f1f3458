#pragma once
// SceneInstData: the scene module of a scene's own agent (the agent named like its scene). While
// it hangs on the agent's node, every change of a scene key on the agent's runtime property set
// (by script, animation or a parent set) is forwarded to the scene: its colours, input, flags,
// render priority, camera, walk boxes, time scale and the global scene volumes.
#include "core/container/Ptr.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;
class Scene;

class SceneInstData {
public:
    // The name of the scene module's property set.
    static constexpr const char* kModulePropsName = "module_scene.prop";
    static constexpr int kModuleKeyCount = 15;

    // Binds the scene keys of the agent's runtime set to the agent's scene and lets the scene
    // take the values the set holds now.
    explicit SceneInstData(const Ptr<Agent>& agent);
    // Removes the scene's key callbacks from the agent's runtime set.
    ~SceneInstData();
    SceneInstData(const SceneInstData&) = delete;
    SceneInstData& operator=(const SceneInstData&) = delete;

    // The scene step of the agent module chain: attaches a SceneInstData under the empty name
    // when the agent's runtime set is, or inherits at any depth, the module set, unless the
    // agent was created from a referenced scene (whose settings are not this scene's).
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // The module keys with their defaults, added to the set (existing values replaced).
    static void AddModuleKeys(PropertySet& set);
    // Writes the module set with its defaults as "Properties\\Modules\\module_scene.prop" below
    // the game-data folder; the file is made writeable for the write and read-only after it.
    // Nothing is written when the stream does not open. An authoring call, never run by a game.
    static void CreateModuleProps();

    // The key names in the order the callbacks are registered.
    static const char* GetModuleKeyName(int index);

    Ptr<Agent> mpAgent;
    Scene* mpScene = nullptr;
};

QV_META_TYPE_NAME(SceneInstData, "class SceneInstData");
