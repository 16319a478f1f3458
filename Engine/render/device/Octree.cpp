/*
 * Sorts points into boxes halved on each axis, then merges boxes until few enough leaves remain.
 * Build fixes the root box and inserts the points, and Reduce follows, repeatedly collapsing the
 * inner node that loses least precision. Nodes below the root are listed in the owner's mLeaves or
 * mInner, and Insert, Collapse and Free keep those lists in step with mbLeaf. The root is in
 * neither list, so Reduce never collapses it and can end with up to eight leaves even for a
 * smaller limit.
 */
#include "render/device/Octree.h"

#include <algorithm>

#include "core/console/ConsoleBase.h"
#include "core/math/CheckedConversion.h"

namespace {
// Past this depth points that the box can no longer separate share a leaf.
constexpr int kMaxDepth = 64;

float Distance(const Vector3& a, const Vector3& b)
{
    const Vector3 d(a.x - b.x, a.y - b.y, a.z - b.z);
    return d.Length();
}
} // namespace

void OctreeNode::SetBounds(const Vector3& boxMin, const Vector3& boxMax)
{
    mMin = boxMin;
    mMax = boxMax;
}

int OctreeNode::ChildIndex(const Vector3& p) const
{
    // A point on a centre plane goes to the lower half, matching ChildBounds. In a box from 0 to 8
    // on each axis, (4, 6, 1) gives 4 | 0 | 1 = 5, and child 5 spans (0, 4, 0) to (4, 8, 4).
    const float cx = (mMin.x + mMax.x) * 0.5f, cy = (mMin.y + mMax.y) * 0.5f, cz = (mMin.z + mMax.z) * 0.5f;
    return (p.x <= cx ? 4 : 0) | (p.y <= cy ? 2 : 0) | (p.z <= cz ? 1 : 0);
}

void OctreeNode::ChildBounds(int index, Vector3* boxMin, Vector3* boxMax) const
{
    const Vector3 c((mMin.x + mMax.x) * 0.5f, (mMin.y + mMax.y) * 0.5f, (mMin.z + mMax.z) * 0.5f);
    *boxMin = Vector3((index & 4) ? mMin.x : c.x, (index & 2) ? mMin.y : c.y, (index & 1) ? mMin.z : c.z);
    *boxMax = Vector3((index & 4) ? c.x : mMax.x, (index & 2) ? c.y : mMax.y, (index & 1) ? c.z : mMax.z);
}

void OctreeNode::Insert(const OctreePoint& point, int depth)
{
    if (mbLeaf) {
        // A leaf holds at least one point, because a child is created with its first point and the
        // root never is a leaf.
        const Vector3& f = mPoints.front().mPosition;
        const Vector3 d(f.x - point.mPosition.x, f.y - point.mPosition.y, f.z - point.mPosition.z);
        // The squared limit corresponds to a distance of about 0.0001.
        if (d.LengthSquared() < 9.999999e-9f || depth >= kMaxDepth) {
            mPoints.push_back(point);
            return;
        }
        // The leaf becomes an inner node and its points go below it.
        mbLeaf = false;
        mpOwner->mLeaves.remove(this);
        mpOwner->mInner.push_back(this);
        // The points are moved out first, so an inner node holds none itself. They go back in at
        // the same depth and may land in different children if a centre plane runs between them.
        std::vector<OctreePoint> own;
        own.swap(mPoints);
        for (const OctreePoint& p : own)
            Insert(p, depth);
    }
    const int index = ChildIndex(point.mPosition);
    if (OctreeNode* child = mpChildren[index]) {
        child->Insert(point, depth + 1);
        return;
    }
    auto* child = new OctreeNode();
    child->mpOwner = mpOwner;
    child->mpParent = this;
    ChildBounds(index, &child->mMin, &child->mMax);
    child->mPoints.push_back(point);
    mpChildren[index] = child;
    ++mChildCount;
    mpOwner->mLeaves.push_back(child);
}

void OctreeNode::CollectPoints(std::vector<const OctreePoint*>& out) const
{
    // The collected pointers refer into the nodes' vectors and are valid only until an Insert or
    // Collapse changes those.
    for (const OctreePoint& p : mPoints)
        out.push_back(&p);
    for (const OctreeNode* child : mpChildren)
        if (child)
            child->CollectPoints(out);
}

float OctreeNode::ComputeMaxDisplacement() const
{
    std::vector<const OctreePoint*> points;
    CollectPoints(points);
    float largest = 0.0f;
    for (const OctreePoint* p : points) {
        // Each point is coded against this node's box, not its leaf's smaller one, which gives the
        // error the node would have once collapsed.
        const Vector3 decoded = Vector3::Decompress24(Vector3::Compress24(p->mPosition, mMin, mMax), mMin, mMax);
        largest = std::max(largest, Distance(p->mPosition, decoded));
    }
    return largest;
}

void OctreeNode::Collapse()
{
    for (OctreeNode*& child : mpChildren) {
        if (!child)
            continue;
        // Collapsing the child first gathers its whole subtree into its mPoints. It may list
        // itself as a leaf on the way, and Free takes it out again.
        child->Collapse();
        mPoints.insert(mPoints.end(), child->mPoints.begin(), child->mPoints.end());
        mpOwner->Free(child);
        child = nullptr;
    }
    mChildCount = 0;
    if (!mbLeaf) {
        mbLeaf = true;
        mpOwner->mInner.remove(this);
        mpOwner->mLeaves.push_back(this);
    }
}

Octree::Octree()
{
    mRoot.mpOwner = this;
    mRoot.mpParent = &mRoot;
    // With the root marked as inner, the first Insert goes straight to creating a child instead of
    // reading the front of an empty mPoints.
    mRoot.mbLeaf = false;
}

Octree::~Octree()
{
    for (OctreeNode*& child : mRoot.mpChildren)
        if (child) {
            child->Collapse();
            Free(child);
            child = nullptr;
        }
}

void Octree::Free(OctreeNode* node)
{
    // The node is taken from both lists before deletion, so callers need not know its kind and
    // Reduce never meets a dangling pointer.
    mLeaves.remove(node);
    mInner.remove(node);
    delete node;
}

void Octree::Build(const std::vector<OctreePoint>& points)
{
    if (points.empty())
        return;
    // The box must cover all points before the first insertion, since child boxes are only ever
    // halves of it and never grow.
    Vector3 lo = points[0].mPosition, hi = points[0].mPosition;
    for (const OctreePoint& p : points) {
        lo = Vector3(std::min(lo.x, p.mPosition.x), std::min(lo.y, p.mPosition.y), std::min(lo.z, p.mPosition.z));
        hi = Vector3(std::max(hi.x, p.mPosition.x), std::max(hi.y, p.mPosition.y), std::max(hi.z, p.mPosition.z));
    }
    mRoot.SetBounds(lo, hi);
    for (const OctreePoint& p : points)
        mRoot.Insert(p);
}

int32_t Octree::Reduce(int32_t maxLeaves)
{
    // One computation per node is enough: collapsing a descendant moves points within the subtree
    // but changes neither the set of points nor this node's box.
    for (OctreeNode* node : mInner)
        node->mMaxDisplacement = node->ComputeMaxDisplacement();
    bool collapsed = false;
    float d = 0.0f;
    while ((int64_t)mLeaves.size() > maxLeaves) {
        OctreeNode* best = nullptr;
        float bestValue = 1e10f;
        for (OctreeNode* node : mInner)
            if (node->mMaxDisplacement < bestValue) {
                best = node;
                bestValue = node->mMaxDisplacement;
            }
        if (!best)
            break;
        // Only the nodes below are freed, so best can still be read afterwards. Each pass removes
        // at least one entry from mInner, which ends the loop even when the leaf count stays the
        // same.
        best->Collapse();
        d = best->mMaxDisplacement;
        collapsed = true;
    }
    // Nothing merged: the real quantisation error of the leaves as they stand.
    if (!collapsed)
        for (OctreeNode* leaf : mLeaves)
            d = std::max(d, leaf->ComputeMaxDisplacement());
    ConsoleOut(kConsoleLevelMessage) << "Complete: Maxmimum vertex displacement = " << d * 1000.0f << "mm\n";
    return CheckedToInt32((double)(d * 1000.0f));
}
