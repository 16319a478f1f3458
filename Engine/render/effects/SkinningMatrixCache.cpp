#include "render/effects/SkinningMatrixCache.h"

#include <algorithm>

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

D3DXMATRIX Transformation(const Vector3& scale, const Quaternion& rotation, const Vector3& translation)
{
    const D3DXVECTOR3 s{scale.x, scale.y, scale.z};
    const D3DXQUATERNION r{rotation.x, rotation.y, rotation.z, rotation.w};
    const D3DXVECTOR3 t{translation.x, translation.y, translation.z};
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &r, &t);
    return m;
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

void SkinningMatrixEntry::Append(const D3DXMATRIX& matrix)
{
    if (mCount == mCapacity) {
        const int32_t capacity = mCapacity + std::max(mCapacity, 8);
        auto* grown = new D3DXMATRIX[capacity];
        std::copy(mpMatrices, mpMatrices + mCount, grown);
        delete[] mpMatrices;
        mpMatrices = grown;
        mCapacity = capacity;
    }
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

    // Each bone's posed transform relative to the agent, after undoing its rest transform.
    const Transform rootWorld = root->GetGlobalTransform();
    const Quaternion rootInverse = rootWorld.mRot.Conjugate();
    const int32_t entries = std::min<int64_t>(skeleton->GetEntryCount(), (int64_t)skeleton->mNodes.size());
    for (int32_t i = 0; i < palette->GetSize(); ++i) {
        const int32_t bone = (*palette)[i].mSkeletonIndex;
        const SkeletonInstance::SklNodeData* record = bone >= 0 && bone < entries ? &skeleton->mNodes[bone] : nullptr;
        if (!record || !record->mpNode) {
            entry.Append(scale);
            continue;
        }
        const Transform& boneWorld = record->mpNode->GetGlobalTransform();
        const Quaternion q1 = rootInverse * boneWorld.mRot;
        const Vector3 t1 = rootInverse * (boneWorld.mTrans - rootWorld.mTrans);
        const Quaternion restInverse = record->mRestRotation.Conjugate();
        const Vector3 t2 = restInverse * -record->mRestPosition;
        entry.Append(Transformation(key.mShaderScale, q1 * restInverse, q1 * t2 + t1));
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
