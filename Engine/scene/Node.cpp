#include "scene/Node.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "core/memory/GPool.h"
#include "scene/Agent.h"

namespace {

// The one block of cells. Free cells hold the next free cell in their first word and the marker
// in their second, so a cell without the marker holds a live node. Cells are handed out in
// address order from the peak on once no released cell waits, so the block touches no memory
// before its cells are asked for; the cells from the peak on have never held a node.
struct NodePool {
    void* mpFreeHead = nullptr;
    bool mbOwnsStorage = false;
    int32_t mCellCount = 0;
    int32_t mFreeCount = 0;
    int32_t mPeak = 0;
    char* mpStorage = nullptr;
};

struct FreeCell {
    void* mpNext;
    uint32_t mMarker;
};

constexpr size_t kCellSize = (sizeof(Node) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
static_assert(sizeof(FreeCell) <= kCellSize, "a free cell's words fit in a node cell");

NodePool* sPool = nullptr;
char* sStartupStorage = nullptr;  // engine-heap storage, freed after the block at shutdown

FreeCell* CellAt(int index) { return reinterpret_cast<FreeCell*>(sPool->mpStorage + (size_t)index * kCellSize); }

void PushFreeCell(void* cell)
{
    FreeCell* free = static_cast<FreeCell*>(cell);
    free->mpNext = sPool->mpFreeHead;
    free->mMarker = kGPoolFreeMarker;
    sPool->mpFreeHead = free;
    ++sPool->mFreeCount;
}

// Rotations composed and inverted along a chain of nodes drift off unit length by rounding; the
// conjugate then no longer inverts them, and re-attaching nodes at their world place compounds
// the drift until a deep chain moves or turns to NaN. Rotations are brought back to unit length
// where nodes are composed and inverted. The rounding of a few products leaves a squared length
// within some units in the last place of 1: such a rotation is used as it is, so that results
// that were exact stay exact, and only a drift beyond that is taken out.
constexpr float kUnitDrift = 1e-6f;

Quaternion Unit(Quaternion q)
{
    if (std::fabs(q.Dot(q) - 1.0f) > kUnitDrift)
        q.Normalize();
    return q;
}

// The inverse of the parent's world rotation.
Quaternion InverseOf(const Quaternion& rotation) { return Unit(rotation).Conjugate(); }

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Puts a node that changed parents back at its world place. Finite positions along a chain can
// add up beyond the float range, so the place, or the local position it gives under the new
// parent, may not be finite: the node then keeps its local position rather than taking a value
// that is not finite.
void KeepWorldPlace(Node& node, const Transform& world)
{
    const Vector3 local = node.GetLocalPosition();
    node.SetWorldPosition(world.mTrans);
    if (!IsFinite(node.GetLocalPosition()))
        node.SetLocalPosition(local);
    node.SetWorldRotation(world.mRot);
}

} // namespace

void Node::CreatePool()
{
    if (sPool)
        return;
    const size_t bytes = kCellSize * kPoolCells;
    sStartupStorage = static_cast<char*>(EngineHeap::Alloc(bytes));
    sPool = new NodePool;
    sPool->mCellCount = kPoolCells;
    if (sStartupStorage) {
        sPool->mpStorage = sStartupStorage;
    } else {
        sPool->mpStorage = static_cast<char*>(std::malloc(bytes));
        sPool->mbOwnsStorage = true;
    }
    sPool->mpFreeHead = nullptr;
    sPool->mFreeCount = kPoolCells;
}

void Node::FreePool()
{
    if (!sPool)
        return;
    // Live nodes are destroyed in address order, which deletes their object data. Links are
    // cleared first: a live node's destructor must not walk into cells already given back.
    for (int i = 0; i < sPool->mPeak; ++i) {
        FreeCell* cell = CellAt(i);
        if (cell->mMarker == kGPoolFreeMarker)
            continue;
        Node* node = reinterpret_cast<Node*>(cell);
        node->mpParent = node->mpFirstChild = node->mpPrevSibling = node->mpNextSibling = nullptr;
    }
    for (int i = 0; i < sPool->mPeak; ++i) {
        FreeCell* cell = CellAt(i);
        if (cell->mMarker == kGPoolFreeMarker)
            continue;
        reinterpret_cast<Node*>(cell)->~Node();
        PushFreeCell(cell);
    }
    if (sPool->mbOwnsStorage)
        std::free(sPool->mpStorage);
    delete sPool;
    sPool = nullptr;
    EngineHeap::Free(sStartupStorage);
    sStartupStorage = nullptr;
}

bool Node::HasPool() { return sPool != nullptr; }

int Node::GetFreeCount() { return sPool ? sPool->mFreeCount : 0; }

Ptr<Node> Node::Allocate()
{
    if (!sPool || (!sPool->mpFreeHead && sPool->mPeak >= sPool->mCellCount)) {
        ConsoleOut(kConsoleLevelMessage) << "Node::Allocate: the node pool has no free cell\n";
        return Ptr<Node>();
    }
    FreeCell* cell;
    if (sPool->mpFreeHead) {
        cell = static_cast<FreeCell*>(sPool->mpFreeHead);
        sPool->mpFreeHead = cell->mpNext;
    } else {
        cell = CellAt(sPool->mPeak++);
    }
    cell->mMarker = 0;
    --sPool->mFreeCount;
    // The cell the next allocation takes is asked for now, to be written: scenes make their
    // agents' nodes one after another, and the cells a removal gave back have long left the
    // caches by then. Only the address is used here.
    const char* next = static_cast<const char*>(sPool->mpFreeHead);
    if (!next && sPool->mPeak < sPool->mCellCount)
        next = reinterpret_cast<const char*>(CellAt(sPool->mPeak));
    if (next)
        for (size_t offset = 0; offset < kCellSize; offset += 64)
            __builtin_prefetch(next + offset, 1);
    return Ptr<Node>(new (cell) Node());
}

void Node::operator delete(void* cell)
{
    if (sPool)
        PushFreeCell(cell);
}

void Node::ModifyRefCount(Node* node, int delta)
{
    node->mRefCount += delta;
    if (node->mRefCount == 0)
        delete node;
}

void Node::SetAgent(const Ptr<Agent>& agent)
{
    if (mpAgent)
        --mpAgent->mOwnedNodes;
    mpAgent = agent;
    if (mpAgent)
        ++mpAgent->mOwnedNodes;
}

void Node::ForgetAgent(const Agent* agent)
{
    if (!sPool || !agent)
        return;
    for (int i = 0; i < sPool->mPeak && agent->mOwnedNodes > 0; ++i) {
        FreeCell* cell = CellAt(i);
        if (cell->mMarker == kGPoolFreeMarker)
            continue;
        Node* node = reinterpret_cast<Node*>(cell);
        if (node->mpAgent.Get() == agent)
            node->SetAgent(Ptr<Agent>());
    }
}

Node::~Node()
{
    SetAgent(Ptr<Agent>());
    // Owners detach first; a node still linked leaves the tree here so that no parent, sibling
    // or child keeps a pointer into a cell that goes back to the pool.
    while (Node* child = mpFirstChild)
        child->Detach(true);
    Detach(false);
    RemoveAllObjData();
}

const Transform& Node::GetGlobalTransform()
{
    if (!(mFlags & kGlobalValid))
        CalcGlobalTransform();
    return mGlobal;
}

void Node::CalcGlobalTransform()
{
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        mGlobal.mRot = Unit(parent.mRot * mLocalQuat);
        mGlobal.mTrans = parent.mTrans + parent.mRot * mLocalPos;
    } else {
        mGlobal.mRot = mLocalQuat;
        mGlobal.mTrans = mLocalPos;
    }
    mFlags |= kGlobalValid;
}

void Node::InvalidateGlobalTransform()
{
    // Every descendant of an invalid node is invalid already.
    if (!(mFlags & kGlobalValid))
        return;
    mFlags &= ~kGlobalValid;
    for (Node* child = mpFirstChild; child; child = child->mpNextSibling)
        child->InvalidateGlobalTransform();
}

void Node::SetWorldPosition(const Vector3& position)
{
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        mLocalPos = InverseOf(parent.mRot) * (position - parent.mTrans);
    } else {
        mLocalPos = position;
    }
    InvalidateGlobalTransform();
}

void Node::SetWorldRotation(const Quaternion& rotation)
{
    mLocalQuat = mpParent ? Unit(InverseOf(mpParent->GetGlobalTransform().mRot) * rotation) : rotation;
    InvalidateGlobalTransform();
}

void Node::SetLocalQuaternion(const Quaternion& rotation)
{
    mLocalQuat = rotation;
    InvalidateGlobalTransform();
}

void Node::Detach(bool preserveWorldPos)
{
    if (!mpParent)
        return;
    Transform world;
    if (preserveWorldPos)
        world = GetGlobalTransform();
    if (mpPrevSibling)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpNextSibling = mpPrevSibling = mpParent = nullptr;
    InvalidateGlobalTransform();
    if (preserveWorldPos)
        KeepWorldPlace(*this, world);
}

bool Node::AttachTo(Node* parent, bool preserveWorldPos)
{
    // The parent may not be this node or lie below it: the tree would become a cycle.
    if (!parent)
        return false;
    for (const Node* n = parent; n; n = n->mpParent)
        if (n == this)
            return false;
    if (mpParent)
        Detach(preserveWorldPos);
    Transform world;
    if (preserveWorldPos)
        world = GetGlobalTransform();
    mpParent = parent;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = this;
    parent->mpFirstChild = this;
    InvalidateGlobalTransform();
    if (preserveWorldPos)
        KeepWorldPlace(*this, world);
    return true;
}

void Node::FacePosition(const Vector3& target)
{
    Vector3 t = target;
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        t = InverseOf(parent.mRot) * (t - parent.mTrans);
    }
    Vector3 d = t - mLocalPos;
    const float length = d.Length();
    if (length >= 1e-20f)
        d = d / length;
    Quaternion q;
    q.SetDirection(d);
    mLocalQuat = q;
    InvalidateGlobalTransform();
}

// Pre-order over the node, its subtree, then its later siblings. The sibling chain is walked in
// a loop so that long child lists do not deepen the recursion.
Node* Node::FindByName(Symbol name)
{
    for (Node* n = this; n; n = n->mpNextSibling) {
        if (n->mName == name)
            return n;
        if (n->mpFirstChild)
            if (Node* found = n->mpFirstChild->FindByName(name))
                return found;
    }
    return nullptr;
}

bool Node::Contains(const Node* other) const
{
    for (const Node* n = this; n; n = n->mpNextSibling) {
        if (n == other)
            return true;
        if (n->mpFirstChild && n->mpFirstChild->Contains(other))
            return true;
    }
    return false;
}
