#include "render/objects/SkinningMatrixCache.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <new>

#include "anim/SkeletonInstance.h"
#include "core/math/Quaternion.h"
#include "render/device/RenderServices.h"
#include "render/objects/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"

using namespace os::d3dx;

namespace {

// The filing's nodes, recycled: each flush files and releases the same few nodes again, and the
// heap's bookkeeping for each would cost more than filing the entry. Released nodes wait on a
// list for the next flush (as many as were ever filed at once). The cache has one user thread.
template <class T>
struct RecycledNodes {
    using value_type = T;
    RecycledNodes() = default;
    template <class U>
    RecycledNodes(const RecycledNodes<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        static_assert(sizeof(T) >= sizeof(Released) && alignof(T) >= alignof(Released), "a node holds a link");
        if (n == 1 && sReleased) {
            Released* node = sReleased;
            sReleased = node->next;
            return reinterpret_cast<T*>(node);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n)
    {
        if (n != 1) {
            ::operator delete(p);
            return;
        }
        sReleased = new (p) Released{sReleased};
    }
    template <class U>
    bool operator==(const RecycledNodes<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const RecycledNodes<U>&) const
    {
        return false;
    }

private:
    struct Released {
        Released* next;
    };
    static inline Released* sReleased = nullptr;
};

struct CacheState {
    // Entries still held at exit go with the process's state.
    ~CacheState()
    {
        for (auto& filed : mFiled)
            delete filed.second;
        for (SkinningMatrixEntry* entry : mFree)
            delete entry;
    }

    std::multimap<SkeletonInstance*, SkinningMatrixEntry*, std::less<SkeletonInstance*>,
                  RecycledNodes<std::pair<SkeletonInstance* const, SkinningMatrixEntry*>>>
        mFiled;
    std::vector<SkinningMatrixEntry*> mFree;
    uint64_t mComputed = 0;
};

CacheState& State()
{
    static CacheState state;
    return state;
}

// The effect system's release frees the cache.
const struct InstallFreeHook {
    InstallFreeHook() { GetRenderServices().mpFreeSkinningMatrices = &SkinningMatrixCache::Free; }
} sInstallFreeHook;

bool SameKey(const SkinningKey& a, const SkinningKey& b)
{
    return a.mhMesh == b.mhMesh && a.mBonePaletteIndex == b.mBonePaletteIndex &&
           (a.mShaderScale - b.mShaderScale).LengthSquared() < SkinningMatrixCache::kScaleTolerance;
}

// Four floats worked on together; each lane is computed in the same order as its scalar form.
typedef float Float4 __attribute__((vector_size(16)));

typedef int Int4 __attribute__((vector_size(16)));

static_assert(sizeof(Quaternion) == 16 && offsetof(Quaternion, w) == 12, "a quaternion is its four lanes");

inline Float4 Load(const Quaternion& q)
{
    Float4 lanes;
    std::memcpy(&lanes, &q, sizeof lanes);
    return lanes;
}

// The conjugate's lanes: x, y and z with their sign flipped, as a unary minus flips it.
inline Float4 LoadConjugate(const Quaternion& q)
{
    constexpr int kSign = (int)0x80000000u;
    return (Float4)((Int4)Load(q) ^ Int4{kSign, kSign, kSign, 0});
}

// Each lane of a quaternion in all four lanes, for a left operand used many times.
struct Splat {
    explicit Splat(const Float4& q)
        : x{q[0], q[0], q[0], q[0]}, y{q[1], q[1], q[1], q[1]}, z{q[2], q[2], q[2], q[2]}, w{q[3], q[3], q[3], q[3]}
    {
    }
    Float4 x, y, z, w;
};

// The Hamilton product a * b (b applies first), lane by lane:
// x = aw bx + ax bw + ay bz - az by, y = aw by - ax bz + ay bw + az bx,
// z = aw bz + ax by - ay bx + az bw, w = aw bw - ax bx - ay by - az bz.

// b's lanes in the order given, the lanes set in `negate` with their sign flipped (as a unary
// minus flips it): one shuffle and one exclusive or instead of four lanes put together.
template <int A, int B, int C, int D, int Negate>
inline Float4 Arrange(const Float4& b)
{
    constexpr int kSign = (int)0x80000000u;
    const Int4 signs = {Negate & 1 ? kSign : 0, Negate & 2 ? kSign : 0, Negate & 4 ? kSign : 0, Negate & 8 ? kSign : 0};
    return (Float4)((Int4)__builtin_shufflevector(b, b, A, B, C, D) ^ signs);
}

inline Float4 Hamilton(const Splat& a, const Float4& b)
{
    const Float4 b1 = Arrange<3, 2, 1, 0, 0b1010>(b);  // {b3, -b2, b1, -b0}
    const Float4 b2 = Arrange<2, 3, 0, 1, 0b1100>(b);  // {b2, b3, -b0, -b1}
    const Float4 b3 = Arrange<1, 0, 3, 2, 0b1001>(b);  // {-b1, b0, b3, -b2}
    return a.w * b + a.x * b1 + a.y * b2 + a.z * b3;
}

// The rotation of a unit quaternion as the rows of a matrix for row vectors: v x rows = R(q) v.
// Row by row, lane by lane, the same sums of the same products as the scalar form
//   r0 = {1 - 2 (yy + zz), 2 (xy + zw), 2 (xz - yw), 0}
//   r1 = {2 (xy - zw), 1 - 2 (xx + zz), 2 (yz + xw), 0}
//   r2 = {2 (xz + yw), 2 (yz - xw), 1 - 2 (xx + yy), 0}
// where a difference adds the negated product (the same bits), four lanes at a time.
struct RotationRows {
    explicit RotationRows(const Float4& q)
    {
        r[0] = Row<0>(Arrange<1, 0, 0, 3, 0>(q) * Arrange<1, 1, 2, 3, 0>(q),
                      Arrange<2, 2, 1, 3, 0b0100>(q) * Arrange<2, 3, 3, 3, 0>(q));
        r[1] = Row<1>(Arrange<0, 0, 1, 3, 0>(q) * Arrange<1, 0, 2, 3, 0>(q),
                      Arrange<2, 2, 0, 3, 0b0001>(q) * Arrange<3, 2, 3, 3, 0>(q));
        r[2] = Row<2>(Arrange<0, 1, 0, 3, 0>(q) * Arrange<2, 2, 0, 3, 0>(q),
                      Arrange<1, 0, 1, 3, 0b0010>(q) * Arrange<3, 3, 1, 3, 0>(q));
    }
    Float4 Apply(float x, float y, float z) const { return x * r[0] + y * r[1] + z * r[2]; }
    Float4 r[3];

private:
    // 2 (a + b) in each lane, 1 minus that in lane `Diagonal`, and 0 in the fourth lane.
    template <int Diagonal>
    static Float4 Row(const Float4& a, const Float4& b)
    {
        const Float4 twice = 2.0f * (a + b);
        const Float4 fromOne = 1.0f - twice;
        const Int4 diagonal = {Diagonal == 0 ? -1 : 0, Diagonal == 1 ? -1 : 0, Diagonal == 2 ? -1 : 0, 0};
        const Int4 others = {Diagonal == 0 ? 0 : -1, Diagonal == 1 ? 0 : -1, Diagonal == 2 ? 0 : -1, 0};
        return (Float4)(((Int4)fromOne & diagonal) | ((Int4)twice & others));
    }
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
    // combined rotation applied to -ps. The matrices are written in place. What the loop reads
    // more than once is held in locals: the matrix stores could alias anything read through a
    // pointer, which would then be read again for every bone.
    const Transform rootWorld = WorldOf(*root);
    const Float4 rootInverse = LoadConjugate(rootWorld.mRot);
    const Splat rootInverseLanes(rootInverse);
    const RotationRows toRoot(rootInverse);
    const Vector3& s = key.mShaderScale;
    const Float4 sx{s.x, s.x, s.x, s.x}, sy{s.y, s.y, s.y, s.y}, sz{s.z, s.z, s.z, s.z};
    const int32_t entries = std::min<int64_t>(skeleton->GetEntryCount(), (int64_t)skeleton->mNodes.size());
    const SkeletonInstance::SklNodeData* const records = skeleton->mNodes.data();
    const int32_t bones = palette->GetSize();
    entry.Reserve(entry.mCount + bones);
    const D3DMesh::PaletteEntry* const boneEntries = palette->begin();
    D3DXMATRIX* out = entry.mpMatrices + entry.mCount;
    entry.mCount += bones;
    for (int32_t i = 0; i < bones; ++i, ++out) {
        const int32_t bone = boneEntries[i].mSkeletonIndex;
        Node* const node = bone >= 0 && bone < entries ? records[bone].mpNode : nullptr;
        if (!node) {
            *out = scale;
            continue;
        }
        const SkeletonInstance::SklNodeData& record = records[bone];
        const Transform& boneWorld = WorldOf(*node);
        const Float4 q1 = Hamilton(rootInverseLanes, Load(boneWorld.mRot));
        const Vector3 d = boneWorld.mTrans - rootWorld.mTrans;
        const Float4 t1 = toRoot.Apply(d.x, d.y, d.z);
        const RotationRows rotation(Hamilton(Splat(q1), LoadConjugate(record.mRestRotation)));
        const Vector3& p = record.mRestPosition;
        const Float4 t = rotation.Apply(-p.x, -p.y, -p.z) + t1;
        const Float4 rows[4] = {sx * rotation.r[0], sy * rotation.r[1], sz * rotation.r[2],
                                (Float4)(((Int4)t & Int4{-1, -1, -1, 0}) | (Int4)Float4{0.0f, 0.0f, 0.0f, 1.0f})};
        for (int row = 0; row < 4; ++row)
            std::memcpy(out->m[row], &rows[row], sizeof rows[row]);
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
