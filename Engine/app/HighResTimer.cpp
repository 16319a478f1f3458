#include "app/HighResTimer.h"

#include "app/GameEngine.h"
#include "platform/os/OsTime.h"

namespace {
uint64_t sPerformanceFrequency = 0;
double sSecondsPerPerformanceCount = 0.0;
} // namespace

HighResTimer::HighResTimer()
{
    mStartCycles = os::ReadTimeStampCounter();
    if (sPerformanceFrequency == 0) {
        sPerformanceFrequency = os::QueryPerformanceFrequency();
        sSecondsPerPerformanceCount = 1.0 / (double)sPerformanceFrequency;
    }
    mStartTime = (double)os::QueryPerformanceCounter() * sSecondsPerPerformanceCount;
    mCallCounter = 0;
}

void HighResTimer::Update()
{
    sPerformanceFrequency = os::QueryPerformanceFrequency();
    sSecondsPerPerformanceCount = 1.0 / (double)sPerformanceFrequency;
    const double elapsed = (double)os::QueryPerformanceCounter() * sSecondsPerPerformanceCount - mStartTime;
    const uint64_t cycles = os::ReadTimeStampCounter() - mStartCycles;
    // No cycle has passed yet (a stopped test clock): keep the previous value rather than divide
    // by zero.
    if (cycles > 0)
        mSecondsPerCycle = elapsed / (double)cycles;
}

HighResTimer& HighResTimer::Get()
{
    static HighResTimer timer;
    return timer;
}

// Built with the other static objects, so that its start lies at program start.
static HighResTimer& sTimerAtStart = HighResTimer::Get();

double GameEngine::GetSecondsPerCycle()
{
    HighResTimer& timer = HighResTimer::Get();
    if (timer.mCallCounter % 64 == 0)
        timer.Update();
    const double secondsPerCycle = timer.mSecondsPerCycle;
    timer.mCallCounter = (int32_t)((uint32_t)timer.mCallCounter + 1u);
    return secondsPerCycle;
}
