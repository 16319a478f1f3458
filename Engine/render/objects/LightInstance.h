#pragma once
// LightInstance: the light module data of an agent, attached to the agent's node under the empty
// name. The light follows its agent's "Light ..." keys, keeps itself in its scene's light list and
// belongs to the scene's light groups that its "Light Groups" key names; it leaves the list and
// every group when it is destroyed. The lighting code reads its fields directly.
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/container/Set.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "render/objects/LightType.h"
#include "resources/cache/Handle.h"

class Agent;
class MetaClassDescription;
class Node;
class PropertySet;
class Scene;

class LightInstance : public ListNode<LightInstance> {
public:
    // Its step of the agent module chain (scene/AgentModules.h): an agent whose runtime set
    // inherits the light module gets a light attached to its node under the empty name; an agent
    // whose name holds "key" in any case makes a key light.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
    // The eleven module keys with their defaults, in the module file's order: "Light Color"
    // (1, 1, 1, 1), "Light Intensity" 1, "Light Bump Intensity" 1, "Light Max Distance" 2,
    // "Light Min Distance" 0.01, "Light Dimmer" 1, "Light Type" 1 (point), "Light Bump Light"
    // true, "Light Groups" {"default"}, "Dynamic on LightMap" false, "Light Turned On" true.
    static void AddModuleKeys(PropertySet& set);
    static constexpr int kModuleKeyCount = 11;
    static const char* GetModuleKeyName(int index);
    // Authoring: writes "module_light.prop" with the module keys.
    static void CreateModuleProps();
    // Type "class LightInstance": mpAgent, mColor, mIntensity, mMaxDistance, mDimmer, mLightType,
    // mGroups (the group names), mbDynamicOnLightMap in this order. A light cannot be made
    // through it.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Binds one callback per module key on the agent's runtime set and applies the values it
    // holds (joining the groups its "Light Groups" names), then joins the front of the scene's
    // light list.
    explicit LightInstance(const Ptr<Agent>& agent);
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;
    // Leaves the scene's light list and every group it names, and drops its key callbacks.
    ~LightInstance();

    Agent* GetAgent() const { return mpAgent.Get(); }
    Scene* GetScene() const { return mpScene; }
    Node* GetNode() const { return mpNode; }
    // The agent node's world position; the origin without a node.
    Vector3 GetWorldPosition() const;
    // The agent node's world rotation applied to (0, 0, 1).
    Vector3 GetDirection() const;
    // Where the shader constants place the light: a point or ambient light at its agent, a
    // directional light 1000 units behind its agent along its direction, any other kind at the
    // origin.
    Vector3 GetShaderPosition() const;

    // The key callbacks.
    void SetColor(const Color& color) { mColor = color; }
    void SetIntensity(float intensity) { mIntensity = intensity; }
    void SetBumpIntensity(float intensity) { mBumpIntensity = intensity; }
    // The range never falls below the minimum distance, nor the minimum above the range, as they
    // stand when the key changes.
    void SetMaxDistance(float distance);
    void SetMinDistance(float distance);
    void SetDimmer(float dimmer) { mDimmer = dimmer; }
    void SetLightType(const LightType& type) { mLightType = type.mLightType; }
    void SetBumpLight(bool bump) { mbBumpLight = bump; }
    // Leaves the groups of the current names (groups that do not exist are not made), takes the
    // new names and joins their groups, making the ones the scene lacks.
    void SetGroups(const Set<String>& groups);
    void SetDynamicOnLightMap(bool dynamic) { mbDynamicOnLightMap = dynamic; }
    void SetTurnedOn(bool on) { mbTurnedOn = on; }

private:
    // Registers the eleven key callbacks on the set, in the order the module binds them.
    void BindKeys(PropertySet& props);

    // First, beside the kind and the switch: selection reads all three for every member.
    Ptr<Agent> mpAgent;
    // The agent's node (it carries the light, so it outlives it) and scene.
    Node* mpNode = nullptr;
    Scene* mpScene = nullptr;

public:
    // A LightType value (its described form is LightType).
    int mLightType = LightType::kPoint;
    // Whether selection may choose the light; a light turned off stays in its groups.
    bool mbTurnedOn = true;
    bool mbBumpLight = true;
    bool mbDynamicOnLightMap = false;
    bool mbKeyLight = false;
    Color mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mIntensity = 1.0f;
    float mBumpIntensity = 1.0f;
    // Beyond its range a point light counts as out of range in selection; within its minimum
    // distance as at distance 0.
    float mMaxDistance = 2.0f;
    float mMinDistance = 1.0f;
    float mDimmer = 1.0f;
    // The names of the light groups the light belongs to.
    Set<String> mGroupNames;
};

QV_META_TYPE_NAME(LightInstance, "class LightInstance");
