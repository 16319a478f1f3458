#pragma once
// A skeleton instance: the pose of one agent's skeleton, object data of the agent's node. Only
// the binding to its skeleton is here; the per-node records arrive with animation playback.
#include "anim/Skeleton.h"
#include "core/TypeName.h"
#include "core/string/Symbol.h"
#include "resources/cache/Handle.h"

class Node;

class SkeletonInstance {
public:
    // The node of the bone of that name; none until the per-node records exist.
    Node* FindNode(Symbol) const { return nullptr; }

    // Binds the skeleton.
    void SetSkeleton(const Handle<Skeleton>& skeleton) { mhSkeleton = skeleton; }
    const Handle<Skeleton>& GetSkeleton() const { return mhSkeleton; }

private:
    Handle<Skeleton> mhSkeleton;
};

QV_META_TYPE_NAME(SkeletonInstance, "class SkeletonInstance");
