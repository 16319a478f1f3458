#pragma once
// The processor-cycle time base: how many seconds one time-stamp-counter cycle lasts, measured
// against the performance counter since the program started. One global instance, built at
// program start; GameEngine::GetSecondsPerCycle recalibrates it on every 64th request.
#include <cstdint>

class HighResTimer {
public:
    HighResTimer();
    // Measures seconds per cycle over the time since construction.
    void Update();

    static HighResTimer& Get();

    uint64_t mStartCycles = 0;
    double mStartTime = 0.0;
    double mSecondsPerCycle = 0.0;
    int32_t mCallCounter = 0;
};
