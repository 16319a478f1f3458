#pragma once
// Scene-graph nodes: a name, a rotation and a position relative to the parent node, the links of
// the tree and the agent that owns the node. A node is an ObjOwner: the agent's modules hang on it
// as typed object data. The world pair is computed from the chain of parents when asked for and
// kept until the node or an ancestor moves.
//
// Every node comes from one fixed pool of 5120 cells, made at start-up and freed at shutdown; it
// never grows. Nodes are counted: Ptr<Node> holders keep a node alive, the last release returns
// its cell to the pool.
#include <cstdint>

#include "core/container/Ptr.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "core/string/Symbol.h"
#include "meta/ObjOwner.h"

class Agent;

class Node : public ObjOwner {
public:
    static constexpr int kPoolCells = 5120;
    static constexpr uint32_t kGlobalValid = 0x1;  // bit of mFlags

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Deletes the object data. A node still linked is unlinked first: its children become roots
    // where they stand, so no link can point at a freed cell.
    ~Node() override;
    // Nodes live only in pool cells: the deleting destructor returns the cell.
    static void operator delete(void* cell);

    // The pool: made once at start-up, freed at shutdown (live nodes are destroyed in address
    // order, deleting their object data).
    static void CreatePool();
    static void FreePool();
    static bool HasPool();
    // Free cells left in the pool (0 without a pool).
    static int GetFreeCount();

    // A node from the pool holding the one reference of the answer; null (with a console line)
    // when the pool has no free cell or does not exist.
    static Ptr<Node> Allocate();
    // Adds delta to the reference count; at 0 the node is deleted.
    static void ModifyRefCount(Node* node, int delta);

    // The owning agent counts the nodes that name it (Agent::mOwnedNodes), so that its
    // destruction can clear every one of them.
    void SetAgent(const Ptr<Agent>& agent);
    // Clears the owner of every live node that names this agent (an agent being destroyed: its
    // bone nodes may outlive it, held by others).
    static void ForgetAgent(const Agent* agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    // The cached world pair (rotation, position), brought up to date when invalid.
    const Transform& GetGlobalTransform();
    // Recomputes the world pair from the parent's, unconditionally.
    void CalcGlobalTransform();
    // Clears the valid bit here and below; returns at once at a node already invalid.
    void InvalidateGlobalTransform();
    void SetWorldPosition(const Vector3& position);
    void SetWorldRotation(const Quaternion& rotation);

    // Unlinks the node from its parent; with preserveWorldPos its world pair becomes its local one.
    void Detach(bool preserveWorldPos);
    // Links the node as the first child of the parent (detaching it first). A parent that is the
    // node itself or lies below it would close a cycle: refused, false answered.
    bool AttachTo(Node* parent, bool preserveWorldPos);
    // Turns local +Z toward a world position (identity when the direction cannot be normalised).
    void FacePosition(const Vector3& target);
    // Pre-order search over this node, its subtree, and its later siblings with theirs.
    Node* FindByName(Symbol name);
    bool Contains(const Node* other) const;

    // Local setters: the world pair of the node and below is recomputed when next asked for.
    void SetLocalPosition(const Vector3& position)
    {
        mLocalPos = position;
        if (mFlags & kGlobalValid)
            InvalidateGlobalTransform();
    }
    void SetLocalQuaternion(const Quaternion& rotation);
    const Vector3& GetLocalPosition() const { return mLocalPos; }
    const Quaternion& GetLocalQuaternion() const { return mLocalQuat; }
    Vector3 GetWorldPosition() { return GetGlobalTransform().mTrans; }
    Quaternion GetWorldQuaternion() { return GetGlobalTransform().mRot; }

    Node* GetParent() const { return mpParent; }
    Node* GetFirstChild() const { return mpFirstChild; }
    Node* GetNextSibling() const { return mpNextSibling; }
    Node* GetPrevSibling() const { return mpPrevSibling; }
    bool IsGlobalTransformValid() const { return (mFlags & kGlobalValid) != 0; }
    int32_t GetRefCount() const { return mRefCount; }

    Symbol mName;
    uint32_t mFlags = 0;
    Quaternion mLocalQuat;
    Vector3 mLocalPos;
    // mGlobalQuat then mGlobalPos: the world pair as one Transform.
    Transform mGlobal;
    int32_t mRefCount = 0;
    Ptr<Agent> mpAgent;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpPrevSibling = nullptr;
    Node* mpNextSibling = nullptr;

private:
    Node() = default;
};

QV_PTR_REFCOUNT_HOOK(Node, Node::ModifyRefCount);
QV_META_TYPE_NAME(Node, "class Node");
