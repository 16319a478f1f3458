#pragma once
// An idle handler that follows whole program runs: each new engine (a start, or a start after a
// restart) begins a new run record, and every idle turn hands the current run and its turn
// number to the test's action.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/GameEngine.h"
#include "platform/app/OsAppModule.h"
#include "platform/os/OsTime.h"

namespace test {

// The engine alive now, 0 when there is none. Engines are told apart by their serial, not their
// address: a restarted engine may be allocated where the last one was.
inline uint32_t CurrentEngine() { return GameEngine::Get() ? GameEngine::GetEngineSerial() : 0; }

// A manual clock for stories played through the whole program, moved one frame's time on each
// idle turn: the engine skips the update of a frame in which no time passed, so on the real
// clock a fast build spends most turns doing nothing and may reach a story's turn limit.
struct StoryClock {
    StoryClock() { os::SetManualClock(true, 1000000000ull); }
    ~StoryClock() { os::SetManualClock(false); }
    static void Turn() { os::AdvanceManualClock(16666667ull); }
};

template <class Run>
struct RunPlayer : os::IdleHandler {
    bool OnIdle(int) override
    {
        if (CurrentEngine() != mEngine) {
            mEngine = CurrentEngine();
            mTurn = 0;
            mRuns.emplace_back();
        }
        ++mTurn;
        mAction(mRuns.back(), mTurn);
        return true;
    }
    std::function<void(Run&, int)> mAction;
    uint32_t mEngine = 0;
    int mTurn = 0;
    std::vector<Run> mRuns;
};

} // namespace test
