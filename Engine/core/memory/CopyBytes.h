#pragma once
// The one routine the engine calls for raw copies (array growth, buffers, streams): copies count
// bytes between regions that do not overlap.
#include <cstddef>

void CopyBytes(void* pDest, const void* pSrc, size_t count);
