// The frame clock: time steps from the millisecond timer, clamped and scaled, the 64-frame
// average, the total and the first-frame flag.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/HighResTimer.h"
#include "platform/os/OsTime.h"

namespace {

struct ClockCase {
    const char* name;
    uint32_t startMs;
    uint32_t stepMs;
    float scale;
    float frameTime;  // of the step
    // Neither clamped nor scaled: a 500 ms step reports 0.5 here even where frameTime is 0.2.
    float rawTime;
};

// Each case: a clock that has already seen two 50 ms frames (so the average history holds
// 0.05), then one step.
const ClockCase kCases[] = {
    {"100 ms at scale 1", 1000, 100, 1.0f, 0.1f, 0.1f},
    {"100 ms at scale 2", 1000, 100, 2.0f, 0.2f, 0.1f},
    {"100 ms at scale 0", 1000, 100, 0.0f, 0.0f, 0.1f},
    {"500 ms is clamped to 0.2 s", 1000, 500, 1.0f, 0.2f, 0.5f},
    {"500 ms at scale 2 is 0.4 s", 1000, 500, 2.0f, 0.4f, 0.5f},
    {"500 ms at scale 0", 1000, 500, 0.0f, 0.0f, 0.5f},
    {"a 10 s stall counts as no time", 1000, 10000, 1.0f, 0.0f, 10.0f},
    {"a 10 s stall at scale 2", 1000, 10000, 2.0f, 0.0f, 10.0f},
    {"100 ms across the timer's wrap", 0xFFFFFFFFu - 149, 100, 1.0f, 0.1f, 0.1f},
    {"100 ms across the wrap at scale 2", 0xFFFFFFFFu - 149, 100, 2.0f, 0.2f, 0.1f},
};

TEST(FrameClock, StepTable)
{
    for (const ClockCase& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameClock clock;
        clock.Reset(c.startMs);
        // At scale 0 the two lead-in frames would have no time and the history would stay empty,
        // so they run at 1 and the zero is set afterwards.
        clock.SetTimeScale(c.scale == 0.0f ? 1.0f : c.scale);
        // Must follow SetTimeScale, which raises this flag; left set, the first lead-in frame
        // would empty the history and not enter it.
        clock.mbResetAverage = false;
        clock.Advance(c.startMs + 50);
        clock.Advance(c.startMs + 100);
        const float totalBefore = clock.mTotalTime;
        const float averageBefore = clock.mAverageFrameTime;
        // Written directly, since SetTimeScale would ask for the history to be emptied.
        clock.mTimeScale = c.scale;

        clock.Advance(c.startMs + 100 + c.stepMs);
        // Frames without time are counted too.
        EXPECT_EQ(clock.mFrameNumber, 3);
        EXPECT_FLOAT_EQ(clock.mRawFrameTime, c.rawTime);
        EXPECT_FLOAT_EQ(clock.mFrameTime, c.frameTime);
        if (c.frameTime > 0.0f) {
            // The clamp comes before the scale. For 500 ms at scale 2 the step is 0.2 * 2 = 0.4,
            // and the average is (0.1 + 0.1 + 0.4) / 3 = 0.2.
            EXPECT_FLOAT_EQ(clock.mTotalTime, totalBefore + c.frameTime);
            // Entries 1, 2 and 3 of the history hold the three frame times.
            EXPECT_FLOAT_EQ(clock.mAverageFrameTime, (0.05f * c.scale * 2 + c.frameTime) / 3.0f);
        } else {
            EXPECT_EQ(clock.mTotalTime, totalBefore);
            EXPECT_EQ(clock.mAverageFrameTime, averageBefore);
        }
        // The tick moves on even after a stall, so the lost time is not counted by the next frame.
        // In the wrap cases the sum passes 2^32 and the tick is 50.
        EXPECT_EQ(clock.mLastTickMs, (uint32_t)(c.startMs + 100 + c.stepMs));
    }
}

TEST(FrameClock, FirstFrameFlagStaysUntilAFrameHasTime)
{
    FrameClock clock;
    clock.Reset(0);
    clock.Advance(0);       // no time
    clock.Advance(20000);   // a stall
    EXPECT_TRUE(clock.mbFirstFrame);
    EXPECT_EQ(clock.mTotalTime, 0.0f);
    // 100 ms after the stalled tick, the first step that counts as time.
    clock.Advance(20100);
    EXPECT_FALSE(clock.mbFirstFrame);
    EXPECT_EQ(clock.mFrameNumber, 3);
}

TEST(FrameClock, SettingTheTimeScaleEmptiesTheHistoryAtTheNextTimedFrame)
{
    FrameClock clock;
    clock.Reset(0);
    clock.mbResetAverage = false;
    for (uint32_t ms = 100; ms <= 400; ms += 100)
        clock.Advance(ms);
    EXPECT_FLOAT_EQ(clock.mAverageFrameTime, 0.1f);

    clock.SetTimeScale(2.0f);
    // 50 ms at scale 2 is 0.1 s. It goes into the total but not into the history it empties.
    clock.Advance(450);  // empties the history; the average keeps its value
    EXPECT_FLOAT_EQ(clock.mAverageFrameTime, 0.1f);
    EXPECT_FALSE(clock.mbResetAverage);
    for (float t : clock.mFrameTimeHistory)
        EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(clock.mTotalTime, 0.4f + 0.1f);

    clock.Advance(500);
    // The sum is divided by the entries held, here one, and not by 64.
    EXPECT_FLOAT_EQ(clock.mAverageFrameTime, 0.1f);  // the one entry: 50 ms at scale 2
}

TEST(FrameClock, AverageCoversTheLast64Frames)
{
    FrameClock clock;
    clock.Reset(0);
    clock.mbResetAverage = false;
    uint32_t ms = 0;
    for (int i = 0; i < 64; ++i)
        clock.Advance(ms += 10);
    for (int i = 0; i < 64; ++i)
        clock.Advance(ms += 30);
    // One leftover 10 ms frame would pull the average down to about 0.0297, far outside the
    // tolerance.
    EXPECT_NEAR(clock.mAverageFrameTime, 0.03f, 1e-6f);
}

// The engine's clock reads the platform's millisecond timer, which wraps at 2^32 ms.
TEST(FrameClock, EngineClockFollowsThePlatformTimerAcrossItsWrap)
{
    const uint64_t nsPerMs = 1000000ull;
    os::SetManualClock(true, (0xFFFFFFFFull - 40) * nsPerMs);
    GameEngine::ResetFrameClock();
    const int frame = FrameClock::Get().mFrameNumber;
    // The timer starts 40 ms short of 0xFFFFFFFF, so 100 ms later it has wrapped and reads 59.
    os::AdvanceManualClock(100 * nsPerMs);
    GameEngine::UpdateFrameClock();
    EXPECT_EQ(FrameClock::Get().mFrameNumber, frame + 1);
    EXPECT_FLOAT_EQ(FrameClock::Get().mRawFrameTime, 0.1f);
    EXPECT_LT(FrameClock::Get().mLastTickMs, 100u);
    os::SetManualClock(false);
}

TEST(HighResTimer, SecondsPerCycleIsRecalibratedOnEvery64thRequest)
{
    os::SetManualClock(true, 1000000000ull);
    HighResTimer& timer = HighResTimer::Get();
    // A fresh timer starts the request count again, whatever earlier tests asked of the shared
    // one.
    timer = HighResTimer();
    timer.mSecondsPerCycle = 0.0;
    os::AdvanceManualClock(1000000);
    EXPECT_NEAR(GameEngine::GetSecondsPerCycle(), 1e-9, 1e-15);  // first request calibrates
    // A value no calibration would give: requests 2 to 64 must hand it back, and the 65th must
    // replace it.
    timer.mSecondsPerCycle = 5.0;
    for (int i = 1; i < 64; ++i)
        EXPECT_EQ(GameEngine::GetSecondsPerCycle(), 5.0);
    EXPECT_NEAR(GameEngine::GetSecondsPerCycle(), 1e-9, 1e-15);  // the 65th
    os::SetManualClock(false);
}

} // namespace
