#pragma once
// The process-wide post-effect mask: which post effects the frame runs. The effect system keeps
// it; until then it is a plain word.
#include <cstdint>

uint32_t& PostEffectMask();
// With `on` the bits are set; otherwise, when any of them is set, they are flipped. Answers the
// bits given.
uint32_t SetPostEffectMaskBits(uint32_t bits, bool on);
