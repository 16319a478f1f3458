#pragma once
// The cache of skinning matrices behind the skinning parameters of effects. It holds nothing
// until the parameter interfaces fill it; freeing it is one of the effect system's release steps.
class SkinningMatrixCache {
public:
    // Returns every entry filed during a render-queue flush to the free list.
    static void ReleaseAll();
    // Frees every cache entry and the free list.
    static void Free();
};
