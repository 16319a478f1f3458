#pragma once
// A test that plays a harbor project's story through the whole program: the game archive is
// written into the project, the console is captured, and Turn runs on every idle turn of the
// program's message loop, where the test reads the engine between frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/app/OsAppModule.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/ProgramRuns.h"

namespace test {

class HarborStory : public ::testing::Test {
protected:
    // makeArchive runs while a cache exists, as the engine's writers need one.
    explicit HarborStory(std::vector<uint8_t> (*makeArchive)());
    ~HarborStory() override;

    virtual void Turn(int turn) = 0;

    EngineProject mProject;
    ConsoleCapture mCapture;

private:
    StoryClock mClock;
    struct Player : os::IdleHandler {
        bool OnIdle(int) override
        {
            StoryClock::Turn();
            mpStory->Turn(++mTurn);
            return true;
        }
        HarborStory* mpStory = nullptr;
        int mTurn = 0;
    };
    Player mPlayer;
};

} // namespace test
