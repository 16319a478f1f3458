#pragma once
// A skeleton instance: the pose of one agent's skeleton, object data of the agent's node. It
// holds its agent, its skeleton and one node record per skeleton entry (the bone's node and the
// rest transform the skinning matrices undo). Animation playback fills and poses the records;
// until it does, whoever builds the instance fills them.
#include <cstdint>
#include <vector>

#include "anim/Skeleton.h"
#include "core/TypeName.h"
#include "core/container/Ptr.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/string/Symbol.h"
#include "resources/cache/Handle.h"

class Agent;
class Node;
class PropertySet;

class SkeletonInstance {
public:
    // One skeleton entry: the node that carries the bone and its rest rotation and position.
    struct SklNodeData {
        Node* mpNode = nullptr;
        Quaternion mRestRotation;
        Vector3 mRestPosition;
    };

    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // The node of the bone of that name; none until the per-node records exist.
    Node* FindNode(Symbol) const { return nullptr; }

    // Binds the skeleton.
    void SetSkeleton(const Handle<Skeleton>& skeleton) { mhSkeleton = skeleton; }
    const Handle<Skeleton>& GetSkeleton() const { return mhSkeleton; }

    // Brings the pose up to date once per frame; nothing poses the nodes yet.
    void Update() {}

    // The skeleton's entry count, which bounds the bone indices of mesh palettes.
    int32_t GetEntryCount() const { return mEntryCount; }
    void SetEntryCount(int32_t count) { mEntryCount = count; }

    Agent* mpAgent = nullptr;
    // Indexed by skeleton entry.
    std::vector<SklNodeData> mNodes;

private:
    Handle<Skeleton> mhSkeleton;
    int32_t mEntryCount = 0;
};

QV_META_TYPE_NAME(SkeletonInstance, "class SkeletonInstance");
