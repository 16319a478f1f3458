#pragma once
// Operating-system stand-in: tick counts, the performance counter and the processor's
// time-stamp counter. Tests can switch to a manual clock and drive it.
#include <cstdint>

namespace os {

uint32_t GetTickCount();                 // milliseconds
uint64_t QueryPerformanceCounter();      // ticks of QueryPerformanceFrequency
uint64_t QueryPerformanceFrequency();    // ticks per second
uint64_t ReadTimeStampCounter();         // processor cycles (1 GHz nominal in the stand-in)
uint64_t GetTimeStampFrequency();        // time-stamp ticks per second
void SleepMs(uint32_t ms);

// Manual clock for tests: while on, every source above answers the manual time, which
// moves only through AdvanceManualClock (Sleep advances it too).
void SetManualClock(bool on, uint64_t startNanoseconds = 0);
void AdvanceManualClock(uint64_t nanoseconds);
bool IsManualClock();

} // namespace os
