/*
 * Turns readings of the millisecond timer into the scaled time step, its running average and the
 * total time. Reset moves only the last tick, so the next Advance measures from that moment.
 */
#include "app/FrameClock.h"

#include "app/GameEngine.h"
#include "platform/os/OsTime.h"

FrameClock& FrameClock::Get()
{
    static FrameClock clock;
    return clock;
}

void FrameClock::Advance(uint32_t nowMs)
{
    ++mFrameNumber;
    // An unsigned difference: a wrap of the 32-bit timer still gives the time that passed.
    const float raw = (float)((uint32_t)(nowMs - mLastTickMs) / 1000.0);
    mLastTickMs = nowMs;
    mRawFrameTime = raw;

    float frameTime = raw;
    if (raw > 5.0f)
        frameTime = 0.0f;
    else if (raw > 0.2f)
        frameTime = 0.2f;
    // The limit applies before the scale: 350 ms at scale 0.5 gives 0.2 * 0.5 = 0.1 s.
    mFrameTime = frameTime * mTimeScale;
    // After a stall or at scale 0 the frame number and last tick have moved on, but average and
    // total stay.
    if (mFrameTime <= 0.0f)
        return;

    // The resetting frame's own time is not recorded, and the old average stands until the next
    // positive step.
    if (mbResetAverage) {
        for (float& t : mFrameTimeHistory)
            t = 0.0f;
        mbResetAverage = false;
    } else {
        mFrameTimeHistory[mFrameNumber % kHistorySize] = mFrameTime;
        float sum = 0.0f;
        int count = 0;
        for (float t : mFrameTimeHistory) {
            // Zero marks an unused slot: after three recorded frames the sum is divided by 3, not
            // 64.
            if (t > 0.0f) {
                sum += t;
                ++count;
            }
        }
        if (count > 0)
            mAverageFrameTime = sum / (float)count;
    }
    mTotalTime += mFrameTime;
    mbFirstFrame = false;
}

void FrameClock::SetTimeScale(float scale)
{
    mTimeScale = scale;
    mbResetAverage = true;
}

void GameEngine::ResetFrameClock() { FrameClock::Get().Reset(os::GetTickCount()); }

void GameEngine::UpdateFrameClock() { FrameClock::Get().Advance(os::GetTickCount()); }
