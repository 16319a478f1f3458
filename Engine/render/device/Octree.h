#pragma once
// The octree of the tool-side position compressor. Points are inserted in vertex order; a leaf
// holds points that coincide with its first one (squared distance below 9.999999e-9), and a
// leaf that gets another point becomes an inner node with its points inserted again below it.
// Reduce collapses the inner nodes of smallest quantisation error until few enough leaves are
// left, so that each leaf's points fit an 8-bit-per-axis code inside the leaf's box.
#include <cstdint>
#include <list>
#include <vector>

#include "core/math/Vector3.h"

struct OctreePoint {
    Vector3 mPosition;
    int32_t mIndex = 0;
};

class Octree;

struct OctreeNode {
    Octree* mpOwner = nullptr;
    OctreeNode* mpParent = nullptr;  // the root is its own parent
    Vector3 mMin, mMax;
    bool mbLeaf = true;
    int32_t mChildCount = 0;
    OctreeNode* mpChildren[8] = {};
    float mMaxDisplacement = 0.0f;
    std::vector<OctreePoint> mPoints;

    void SetBounds(const Vector3& boxMin, const Vector3& boxMax);
    // Bit 2 when x <= centre x, bit 1 for y, bit 0 for z.
    int ChildIndex(const Vector3& p) const;
    // The child box: centre to max on each axis whose bit is clear, min to centre where it is set.
    void ChildBounds(int index, Vector3* boxMin, Vector3* boxMax) const;
    void Insert(const OctreePoint& point, int depth = 0);
    // Moves every point of the subtree into this node, frees the children and makes it a leaf.
    void Collapse();
    // The largest distance between a point of the subtree and its 24-bit code decoded in this box.
    float ComputeMaxDisplacement() const;
    void CollectPoints(std::vector<const OctreePoint*>& out) const;
};

class Octree {
public:
    Octree();
    ~Octree();
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    // Points of all positions; the root box is their bounding box. At least one point.
    void Build(const std::vector<OctreePoint>& points);
    // Collapses until at most `maxLeaves` leaves remain; answers the displacement in millimetres
    // (the last collapsed node's, or the largest over the leaves when nothing was collapsed) and
    // logs it.
    int32_t Reduce(int32_t maxLeaves);

    std::list<OctreeNode*> mLeaves;
    std::list<OctreeNode*> mInner;
    OctreeNode mRoot;

private:
    friend struct OctreeNode;
    void Free(OctreeNode* node);
};
