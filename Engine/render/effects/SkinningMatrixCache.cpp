#include "render/effects/SkinningMatrixCache.h"

// No entry exists yet: nothing to return or free.
void SkinningMatrixCache::ReleaseAll() {}
void SkinningMatrixCache::Free() {}
