// The cost of one engine frame with nothing loaded (no scene, no script thread, no controller:
// the frame's fixed steps, the script update and the render frame on the headless device), next
// to a bare loop that only reads the millisecond clock, as the frame clock does.
#include <benchmark/benchmark.h>

#include "BenchEngine.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "platform/os/OsTime.h"
#include "platform/process/OsProcess.h"

namespace {

// arg 0: milliseconds per frame on a test clock (0: a frame without a time step).
void BM_EngineFrame(benchmark::State& state)
{
    if (!BenchEngine::Get().IsStarted()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const uint64_t step = (uint64_t)state.range(0) * 1000000ull;
    os::SetManualClock(true, 1000000000ull);
    GameEngine::ResetFrameClock();
    for (auto _ : state) {
        os::AdvanceManualClock(step);
        benchmark::DoNotOptimize(GameEngine::Loop());
    }
    os::SetManualClock(false);
    state.counters["frameTime"] = FrameClock::Get().mFrameTime;
}
BENCHMARK(BM_EngineFrame)->Arg(16)->Arg(0);

void BM_ClockOnlyLoop(benchmark::State& state)
{
    uint32_t last = os::GetTickCount();
    for (auto _ : state) {
        const uint32_t now = os::GetTickCount();
        benchmark::DoNotOptimize(now - last);
        last = now;
    }
}
BENCHMARK(BM_ClockOnlyLoop);

} // namespace
