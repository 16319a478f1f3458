#pragma once
// The frame clock: frame number, time step, 64-frame average and total time, read by every
// per-frame system. One process-wide clock, never reset by a restart. The time step is the
// millisecond timer's difference since the previous frame: 0 when it exceeds 5 s (a stall
// counts as no time at all), 0.2 s when it exceeds 0.2 s, then times the time scale.
#include <cstdint>

struct FrameClock {
    static constexpr int kHistorySize = 64;

    int32_t mFrameNumber = 0;
    uint32_t mLastTickMs = 0;
    float mRawFrameTime = 0.0f;
    float mFrameTime = 0.0f;
    float mTimeScale = 1.0f;
    float mFrameTimeHistory[kHistorySize] = {};
    float mAverageFrameTime = 0.0f;
    bool mbResetAverage = true;
    float mTotalTime = 0.0f;
    bool mbFirstFrame = true;

    static FrameClock& Get();

    void Reset(uint32_t nowMs) { mLastTickMs = nowMs; }
    // One clock step at the millisecond time nowMs.
    void Advance(uint32_t nowMs);
    // Sets the time scale; the next frame with a positive time empties the average history.
    void SetTimeScale(float scale);
};
