#pragma once
// The engine's one pseudo-random generator, standing in for the runtime library's rand():
// state = state * 214013 + 2531011 (mod 2^32), result (state >> 16) & 0x7FFF.
#include <cstdint>

namespace os {

constexpr int kRandMax = 32767;

int Rand();
void SRand(uint32_t seed);

} // namespace os
