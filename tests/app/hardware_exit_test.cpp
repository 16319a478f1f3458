// Hardware exits and the reset code.
#include <gtest/gtest.h>

#include "app/GameEngine.h"
#include "app/HardwareExits.h"
#include "support/ConsoleCapture.h"
#include "support/ProcessState.h"

namespace {

// The exits and the restart flag are the process's: each test starts from their start state and
// leaves them so.
class HardwareExit : public ::testing::Test {
protected:
    HardwareExit() { test::ResetProcessState(); }
    ~HardwareExit() override { test::ResetProcessState(); }
};

TEST_F(HardwareExit, ResetIsPerformedOnceWhenRequestedTwice)
{
    GameEngine::HardwareExit* reset = GameEngine::GetHardwareExitReset();
    reset->Request();
    reset->Request();
    GameEngine::UpdateHardwareExits();
    EXPECT_TRUE(GameEngine::IsRestartRequested());
    EXPECT_FALSE(reset->IsRequested());
    EXPECT_TRUE(reset->IsAcknowledged());
    GameEngine::SetRestartRequested(false);
    GameEngine::UpdateHardwareExits();
    EXPECT_FALSE(GameEngine::IsRestartRequested());
}

TEST_F(HardwareExit, SuspendedExitsStayPendingUntilAllowedAgain)
{
    GameEngine::HardwareExit* exits[] = {GameEngine::GetHardwareExitReset(), GameEngine::GetHardwareExitPower(),
                                         GameEngine::GetHardwareExitChannel(),
                                         GameEngine::GetHardwareExitDataScreen(), GameEngine::GetHardwareExitManual()};
    // Two suspends and one resume leave every allow count at 0.
    for (bool allow : {false, false, true})
        for (auto* exit : exits)
            EXPECT_EQ(exit->AdjustAllowCount(allow), allow ? 1 : -1);
    for (auto* exit : exits)
        EXPECT_EQ(exit->mAllowCount, 0);

    GameEngine::GetHardwareExitReset()->Request();
    GameEngine::UpdateHardwareExits();
    EXPECT_FALSE(GameEngine::IsRestartRequested());
    EXPECT_TRUE(GameEngine::GetHardwareExitReset()->IsRequested());
    EXPECT_FALSE(GameEngine::GetHardwareExitReset()->IsReady());

    for (auto* exit : exits)
        exit->AdjustAllowCount(true);
    GameEngine::UpdateHardwareExits();
    EXPECT_TRUE(GameEngine::IsRestartRequested());
    GameEngine::SetRestartRequested(false);
}

TEST_F(HardwareExit, ResetTakesTheTurnAndOtherKindsKeepTheirRequest)
{
    GameEngine::HardwareExit* power = GameEngine::GetHardwareExitPower();
    GameEngine::GetHardwareExitReset()->Request();
    power->Request();
    GameEngine::UpdateHardwareExits();
    EXPECT_FALSE(power->IsAcknowledged());  // not looked at in the reset's turn
    GameEngine::UpdateHardwareExits();
    EXPECT_TRUE(power->IsAcknowledged());
    EXPECT_TRUE(power->IsRequested());  // performing does nothing for this kind
    EXPECT_TRUE(power->Update());
    GameEngine::SetRestartRequested(false);

    GameEngine::HardwareExit* manual = GameEngine::GetHardwareExitManual();
    EXPECT_FALSE(manual->Update());
    manual->Request();
    GameEngine::UpdateHardwareExits();
    EXPECT_FALSE(manual->IsAcknowledged());  // the idle turn does not update it
    EXPECT_TRUE(manual->Update());
    EXPECT_TRUE(manual->IsAcknowledged());
}

// The reset code is the process's: each test starts from the code a process starts with and
// leaves it so.
class ResetCode : public ::testing::Test {
protected:
    ResetCode() { GameEngine::RestoreStartResetCode(); }
    ~ResetCode() override { GameEngine::RestoreStartResetCode(); }
};

TEST_F(ResetCode, BitsTable)
{
    EXPECT_EQ(GameEngine::GetResetCode(), 0x10u);  // at process start
    GameEngine::SetResetCode(0x20, true);          // a reset's reason replaces the start's
    EXPECT_EQ(GameEngine::GetResetCode(), 0x20u);
    GameEngine::SetResetCode(0x3, false);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x23u);

    GameEngine::SetResetUserBit(3, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x823u);
    EXPECT_TRUE(GameEngine::GetResetUserBit(3));
    GameEngine::SetResetUserBit(8, true);  // ignored
    GameEngine::SetResetUserBit(-1, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x823u);
    EXPECT_FALSE(GameEngine::GetResetUserBit(8));
    GameEngine::SetResetUserBit(3, false);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x23u);

    GameEngine::SetResetCode(0, true);  // the end of every start-up
    EXPECT_EQ(GameEngine::GetResetCode(), 0x03u);
}

TEST_F(ResetCode, SubProjectPositionsAbove15AreRefused)
{
    test::ConsoleCapture console;
    EXPECT_TRUE(GameEngine::SetResetSubProject(15));
    EXPECT_EQ(GameEngine::GetResetCode(), 0x1Fu);
    EXPECT_FALSE(GameEngine::SetResetSubProject(16));
    EXPECT_EQ(GameEngine::GetResetCode(), 0x1Fu);  // the reason bits are untouched
    EXPECT_EQ(console.LastLine(),
              "SetSubProject: position 16 does not fit the reset code (at most 15); the sub-project is unchanged");
    EXPECT_TRUE(GameEngine::SetResetSubProject(2));
    EXPECT_EQ(GameEngine::GetResetCode(), 0x12u);
}

} // namespace
