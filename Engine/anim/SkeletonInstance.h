#pragma once
// A skeleton instance: the pose of one agent's skeleton, object data of the agent's node. Only
// the binding to its skeleton is here; the per-node records arrive with animation playback.
#include "anim/Skeleton.h"
#include "core/TypeName.h"
#include "core/container/Ptr.h"
#include "core/string/Symbol.h"
#include "resources/cache/Handle.h"

class Agent;
class Node;
class PropertySet;

class SkeletonInstance {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // The node of the bone of that name; none until the per-node records exist.
    Node* FindNode(Symbol) const { return nullptr; }

    // Binds the skeleton.
    void SetSkeleton(const Handle<Skeleton>& skeleton) { mhSkeleton = skeleton; }
    const Handle<Skeleton>& GetSkeleton() const { return mhSkeleton; }

private:
    Handle<Skeleton> mhSkeleton;
};

QV_META_TYPE_NAME(SkeletonInstance, "class SkeletonInstance");
