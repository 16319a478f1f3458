#include "render/effects/SkinningMatrixCache.h"

#include <algorithm>
#include <cstring>

#include "anim/SkeletonInstance.h"
#include "core/math/Quaternion.h"
#include "render/objects/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"

using namespace os::d3dx;

namespace {

struct CacheState {
    // Entries still held at exit go with the process's state.
    ~CacheState()
    {
        for (auto& filed : mFiled)
            delete filed.second;
        for (SkinningMatrixEntry* entry : mFree)
            delete entry;
    }

    std::multimap<SkeletonInstance*, SkinningMatrixEntry*> mFiled;
    std::vector<SkinningMatrixEntry*> mFree;
    uint64_t mComputed = 0;
};

CacheState& State()
{
    static CacheState state;
    return state;
}

bool SameKey(const SkinningKey& a, const SkinningKey& b)
{
    return a.mhMesh == b.mhMesh && a.mBonePaletteIndex == b.mBonePaletteIndex &&
           (a.mShaderScale - b.mShaderScale).LengthSquared() < SkinningMatrixCache::kScaleTolerance;
}

// Four floats worked on together; each lane is computed in the same order as its scalar form.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load(const Quaternion& q) { return Float4{q.x, q.y, q.z, q.w}; }

// The Hamilton product a * b (b applies first), lane by lane:
// x = aw bx + ax bw + ay bz - az by, y = aw by - ax bz + ay bw + az bx,
// z = aw bz + ax by - ay bx + az bw, w = aw bw - ax bx - ay by - az bz.
typedef int Int4 __attribute__((vector_size(16)));

// b's lanes in the order given, the lanes set in `negate` with their sign flipped (as a unary
// minus flips it): one shuffle and one exclusive or instead of four lanes put together.
template <int A, int B, int C, int D, int Negate>
inline Float4 Arrange(const Float4& b)
{
    constexpr int kSign = (int)0x80000000u;
    const Int4 signs = {Negate & 1 ? kSign : 0, Negate & 2 ? kSign : 0, Negate & 4 ? kSign : 0, Negate & 8 ? kSign : 0};
    return (Float4)((Int4)__builtin_shufflevector(b, b, A, B, C, D) ^ signs);
}

inline Float4 Hamilton(const Float4& a, const Float4& b)
{
    const Float4 b1 = Arrange<3, 2, 1, 0, 0b1010>(b);  // {b3, -b2, b1, -b0}
    const Float4 b2 = Arrange<2, 3, 0, 1, 0b1100>(b);  // {b2, b3, -b0, -b1}
    const Float4 b3 = Arrange<1, 0, 3, 2, 0b1001>(b);  // {-b1, b0, b3, -b2}
    return a[3] * b + a[0] * b1 + a[1] * b2 + a[2] * b3;
}

// The rotation of a unit quaternion as the rows of a matrix for row vectors: v x rows = R(q) v.
struct RotationRows {
    explicit RotationRows(const Float4& q)
    {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        r[0] = Float4{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f};
        r[1] = Float4{2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f};
        r[2] = Float4{2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f};
    }
    Float4 Apply(float x, float y, float z) const { return x * r[0] + y * r[1] + z * r[2]; }
    Float4 r[3];
};

// A node's world pair, read in place when it is up to date.
inline const Transform& WorldOf(Node& node)
{
    return node.IsGlobalTransformValid() ? node.mGlobal : node.GetGlobalTransform();
}

// The palette of the key's mesh, or null when the mesh is not there or names no such palette.
const DCArray<D3DMesh::PaletteEntry>* FindPalette(const SkinningKey& key)
{
    if (key.mhMesh.IsEmpty())
        return nullptr;
    D3DMesh* mesh = static_cast<D3DMesh*>(key.mhMesh.GetHandleObjectPointer());
    if (!mesh || key.mBonePaletteIndex < 0 || key.mBonePaletteIndex >= mesh->mBonePalettes.GetSize())
        return nullptr;
    return &mesh->mBonePalettes[key.mBonePaletteIndex];
}

} // namespace

void SkinningMatrixEntry::Reserve(int32_t count)
{
    if (count <= mCapacity)
        return;
    int32_t capacity = mCapacity;
    while (capacity < count)
        capacity += std::max(capacity, 8);
    auto* grown = new D3DXMATRIX[capacity];
    std::copy(mpMatrices, mpMatrices + mCount, grown);
    delete[] mpMatrices;
    mpMatrices = grown;
    mCapacity = capacity;
}

void SkinningMatrixEntry::Append(const D3DXMATRIX& matrix)
{
    Reserve(mCount + 1);
    mpMatrices[mCount++] = matrix;
}

SkinningMatrixEntry* SkinningMatrixCache::Get(const SkinningKey& key)
{
    CacheState& state = State();
    auto [first, last] = state.mFiled.equal_range(key.mpSkeleton);
    for (auto it = first; it != last; ++it)
        if (SameKey(it->second->mKey, key))
            return it->second;

    SkinningMatrixEntry* entry;
    if (!state.mFree.empty()) {
        entry = state.mFree.back();
        state.mFree.pop_back();
    } else {
        entry = new SkinningMatrixEntry();
    }
    entry->mKey = key;
    entry->mCount = 0;
    state.mFiled.emplace(key.mpSkeleton, entry);
    Compute(*entry);
    return entry;
}

void SkinningMatrixCache::Compute(SkinningMatrixEntry& entry)
{
    ++State().mComputed;
    const SkinningKey& key = entry.mKey;
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, key.mShaderScale.x, key.mShaderScale.y, key.mShaderScale.z);

    // Without a skeleton, or when the mesh, its palette or the skeleton's agent is missing, the
    // draw gets the plain scale for every matrix a palette can hold.
    SkeletonInstance* skeleton = key.mpSkeleton;
    const DCArray<D3DMesh::PaletteEntry>* palette = skeleton ? FindPalette(key) : nullptr;
    Node* root = skeleton && skeleton->mpAgent ? skeleton->mpAgent->GetNode() : nullptr;
    if (!palette || !root) {
        for (int i = 0; i < kUnskinnedMatrices; ++i)
            entry.Append(scale);
        return;
    }

    // Each bone's posed transform relative to the agent, after undoing its rest transform:
    // rotation q1 * qs* with q1 = qr* * qb, translation R(q1) R(qs*) (-ps) + t1, which is the
    // combined rotation applied to -ps. The matrices are written in place.
    const Transform rootWorld = WorldOf(*root);
    const Float4 rootInverse = Load(rootWorld.mRot.Conjugate());
    const RotationRows toRoot(rootInverse);
    const Vector3& s = key.mShaderScale;
    const int32_t entries = std::min<int64_t>(skeleton->GetEntryCount(), (int64_t)skeleton->mNodes.size());
    const int32_t bones = palette->GetSize();
    entry.Reserve(entry.mCount + bones);
    for (int32_t i = 0; i < bones; ++i) {
        const int32_t bone = (*palette)[i].mSkeletonIndex;
        const SkeletonInstance::SklNodeData* record = bone >= 0 && bone < entries ? &skeleton->mNodes[bone] : nullptr;
        if (!record || !record->mpNode) {
            entry.mpMatrices[entry.mCount++] = scale;
            continue;
        }
        const Transform& boneWorld = WorldOf(*record->mpNode);
        const Float4 q1 = Hamilton(rootInverse, Load(boneWorld.mRot));
        const Vector3 d = boneWorld.mTrans - rootWorld.mTrans;
        const Float4 t1 = toRoot.Apply(d.x, d.y, d.z);
        const RotationRows rotation(Hamilton(q1, Load(record->mRestRotation.Conjugate())));
        const Vector3& p = record->mRestPosition;
        const Float4 t = rotation.Apply(-p.x, -p.y, -p.z) + t1;
        const Float4 rows[4] = {s.x * rotation.r[0], s.y * rotation.r[1], s.z * rotation.r[2],
                                Float4{t[0], t[1], t[2], 1.0f}};
        std::memcpy(&entry.mpMatrices[entry.mCount++], rows, sizeof rows);
    }
}

void SkinningMatrixCache::ReleaseAll()
{
    CacheState& state = State();
    for (auto& [skeleton, entry] : state.mFiled) {
        entry->mCount = 0;
        state.mFree.push_back(entry);
    }
    state.mFiled.clear();
}

void SkinningMatrixCache::Free()
{
    ReleaseAll();
    CacheState& state = State();
    for (SkinningMatrixEntry* entry : state.mFree)
        delete entry;
    state.mFree.clear();
}

int SkinningMatrixCache::GetFiledCount() { return (int)State().mFiled.size(); }
int SkinningMatrixCache::GetFreeCount() { return (int)State().mFree.size(); }
const std::vector<SkinningMatrixEntry*>& SkinningMatrixCache::GetFreeList() { return State().mFree; }
uint64_t SkinningMatrixCache::GetComputeCount() { return State().mComputed; }
