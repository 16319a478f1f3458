#include "render/effects/SkinningMatrixCache.h"

// No entry exists yet: nothing to free.
void SkinningMatrixCache::Free() {}
