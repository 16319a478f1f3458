#pragma once
// The process's virtual size, for tests of readers that must not reserve memory a file cannot
// fill: pages that are reserved and never touched show neither in the resident size nor to the
// sanitizers, only in the virtual size the kernel counts.
#include <cstdint>
#include <functional>

namespace test {

// How many bytes the process's peak virtual size (VmPeak) rose while `run` ran. The peak never
// comes down, so the current size is first raised to it with a reservation that has no memory
// behind it: whatever `run` reserves then raises the peak, even after an earlier test (or the
// sanitizer's start-up) left it high. -1 when the sizes cannot be read.
int64_t PeakVirtualGrowth(const std::function<void()>& run);

} // namespace test
