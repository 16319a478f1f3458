#pragma once
// An idle handler that follows whole program runs: each new engine (a start, or a start after a
// restart) begins a new run record, and every idle turn hands the current run and its turn
// number to the test's action.
#include <functional>
#include <vector>

#include "app/GameEngine.h"
#include "platform/app/OsAppModule.h"

namespace test {

template <class Run>
struct RunPlayer : os::IdleHandler {
    bool OnIdle(int) override
    {
        if (GameEngine::Get() != mpEngine) {
            mpEngine = GameEngine::Get();
            mTurn = 0;
            mRuns.emplace_back();
        }
        ++mTurn;
        mAction(mRuns.back(), mTurn);
        return true;
    }
    std::function<void(Run&, int)> mAction;
    GameEngine* mpEngine = nullptr;
    int mTurn = 0;
    std::vector<Run> mRuns;
};

} // namespace test
