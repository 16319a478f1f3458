#pragma once
// The cache of skinning matrices behind the skinning parameter of effects. Entries are filed by
// skeleton instance as the draws of a pass gather their skinning, so the draws of one pass that
// share a key share one matrix set; after the pass's queue flush every entry returns to a free
// list (last in, first out) and is reused. Freeing the cache is one of the effect system's
// release steps (it installs itself in the render services for it).
#include <cstdint>
#include <map>
#include <vector>

#include "core/math/Vector3.h"
#include "platform/d3dx/D3DXMath.h"
#include "resources/cache/Handle.h"

class D3DMesh;
class SkeletonInstance;

// What a set of skinning matrices is computed from. Without a skeleton instance the handle is
// empty and the palette 0.
struct SkinningKey {
    SkeletonInstance* mpSkeleton = nullptr;
    Handle<D3DMesh> mhMesh;
    int32_t mBonePaletteIndex = 0;
    Vector3 mShaderScale;
};

struct SkinningMatrixEntry {
    SkinningMatrixEntry() = default;
    SkinningMatrixEntry(const SkinningMatrixEntry&) = delete;
    SkinningMatrixEntry& operator=(const SkinningMatrixEntry&) = delete;
    ~SkinningMatrixEntry() { delete[] mpMatrices; }

    // Room for `count` matrices; each growth adds the larger of the capacity and 8.
    void Reserve(int32_t count);
    void Append(const os::d3dx::D3DXMATRIX& matrix);

    SkinningKey mKey;
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    os::d3dx::D3DXMATRIX* mpMatrices = nullptr;
};

class SkinningMatrixCache {
public:
    // A palette without a skeleton holds this many scale matrices.
    static constexpr int kUnskinnedMatrices = 18;
    // Shader scales closer than this (squared distance) share an entry.
    static constexpr float kScaleTolerance = 1e-8f;

    // The entry of the key, computing its matrices when the flush has none yet.
    static SkinningMatrixEntry* Get(const SkinningKey& key);
    // Returns every filed entry to the free list with no matrices; the filing is emptied.
    static void ReleaseAll();
    // ReleaseAll, then every entry is destroyed.
    static void Free();

    // Entries filed and free, and how many matrix sets were computed (for tests and benchmarks).
    static int GetFiledCount();
    static int GetFreeCount();
    static const std::vector<SkinningMatrixEntry*>& GetFreeList();
    static uint64_t GetComputeCount();

private:
    static void Compute(SkinningMatrixEntry& entry);
};
