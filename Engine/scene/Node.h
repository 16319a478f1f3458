#pragma once
// Scene-graph nodes: a name, a local position and rotation relative to the parent node, the
// links of the tree and the agent that owns the node. The world transform is computed from the
// chain of parents when it is asked for and kept until the node or one of its ancestors moves.
// Start-up makes the node pool and shutdown frees it, once per engine cycle.
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/memory/GPool.h"
#include "core/string/Symbol.h"

class Agent;

class Node {
public:
    using Pool = GPool<Node, 1024, 1024>;

    Node() = default;
    explicit Node(Symbol name, Agent* owner = nullptr) : mName(name), mpAgent(owner) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Leaves its parent; its children become roots where they stand.
    ~Node();

    static void CreatePool();
    static void FreePool();
    // The pool, or null outside a cycle.
    static Pool* GetPool();

    // Links the node as first child of the parent (which must not be null). With keepWorld the
    // local transform is recomputed so that the world transform stays. A parent that is the node
    // itself or lies below it would close a loop: it is refused and false answered.
    bool AttachTo(Node* parent, bool keepWorld);
    // Unlinks the node from its parent; with keepWorld its world transform becomes its local one
    // first.
    void Detach(bool keepWorld);
    // Whether the node is this one or lies below it.
    bool IsInSubtree(const Node* node) const;
    // The first node of that name below this one, depth first; null when there is none.
    Node* FindDescendant(Symbol name) const;

    // Setting the local transform marks the world transform of the node and of everything below
    // it for recomputation.
    void SetLocalPosition(const Vector3& position);
    void SetLocalQuaternion(const Quaternion& rotation);
    const Vector3& GetLocalPosition() const { return mLocalPosition; }
    const Quaternion& GetLocalQuaternion() const { return mLocalQuaternion; }
    Vector3 GetWorldPosition();
    Quaternion GetWorldQuaternion();
    // Clears the valid mark of the node and of all its descendants.
    void InvalidateGlobalTransform();

    Agent* GetAgent() const { return mpAgent; }
    Node* GetParent() const { return mpParent; }
    Node* GetFirstChild() const { return mpFirstChild; }
    Node* GetNextSibling() const { return mpNextSibling; }
    bool IsGlobalTransformValid() const { return mbGlobalValid; }

    Symbol mName;

private:
    void UpdateGlobalTransform();
    void Unlink();

    Agent* mpAgent = nullptr;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpNextSibling = nullptr;
    Node* mpPrevSibling = nullptr;
    Vector3 mLocalPosition;
    Quaternion mLocalQuaternion;
    Vector3 mGlobalPosition;
    Quaternion mGlobalQuaternion;
    bool mbGlobalValid = false;
};
