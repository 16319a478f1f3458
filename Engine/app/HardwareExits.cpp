#include "app/HardwareExits.h"

#include "core/console/ConsoleBase.h"

namespace {
// Built before the program's main runs and kept until it ends; a restart leaves them alone.
GameEngine::HardwareExitReset sReset;
GameEngine::HardwareExitPower sPower;
GameEngine::HardwareExitChannel sChannel;
GameEngine::HardwareExitDataScreen sDataScreen;
GameEngine::HardwareExitManual sManual;

uint32_t sResetCode = kResetReasonStart;

// Acknowledges when needed and performs; the idle turn's form of Update.
void PerformWhenReady(GameEngine::HardwareExit& exit)
{
    if (!exit.IsAcknowledged())
        exit.Acknowledge();
    exit.Perform();
}
} // namespace

GameEngine::HardwareExit::~HardwareExit() = default;

bool GameEngine::HardwareExit::Update()
{
    if (!IsRequested() || !CanPerform())
        return false;
    if (IsAcknowledged() || Acknowledge())
        Perform();
    return true;
}

void GameEngine::HardwareExitReset::Perform()
{
    mbRequested = false;
    GameEngine::SetRestartRequested(true);
}

GameEngine::HardwareExit* GameEngine::GetHardwareExitReset() { return &sReset; }
GameEngine::HardwareExit* GameEngine::GetHardwareExitPower() { return &sPower; }
GameEngine::HardwareExit* GameEngine::GetHardwareExitChannel() { return &sChannel; }
GameEngine::HardwareExit* GameEngine::GetHardwareExitDataScreen() { return &sDataScreen; }
GameEngine::HardwareExit* GameEngine::GetHardwareExitManual() { return &sManual; }

// Only the Reset and Power exits are looked at; a Reset performed in a turn leaves the Power
// exit for a later turn.
void GameEngine::UpdateHardwareExits()
{
    if (sReset.IsRequested() && sReset.CanPerform()) {
        PerformWhenReady(sReset);
        return;
    }
    if (sPower.IsRequested() && sPower.CanPerform())
        PerformWhenReady(sPower);
}

uint32_t GameEngine::GetResetCode() { return sResetCode; }

void GameEngine::SetResetCode(int32_t bits, bool replace)
{
    if (replace)
        sResetCode = (uint32_t)bits | (sResetCode & ~kResetReasonMask);
    else
        sResetCode |= (uint32_t)bits;
}

void GameEngine::RestoreStartResetCode() { sResetCode = kResetReasonStart; }

void GameEngine::SetResetUserBit(int32_t index, bool value)
{
    if (index < 0 || index > 7)
        return;
    const uint32_t bit = 1u << (kResetUserBitShift + index);
    sResetCode = value ? (sResetCode | bit) : (sResetCode & ~bit);
}

bool GameEngine::GetResetUserBit(int32_t index)
{
    if (index < 0 || index > 7)
        return false;
    return (sResetCode >> (kResetUserBitShift + index)) & 1u;
}

// Positions above 15 would spill into the reason bits; they are refused.
bool GameEngine::SetResetSubProject(int32_t position)
{
    if (position < 0 || position > (int32_t)kResetSubProjectMask) {
        ConsoleOut(kConsoleLevelNotice) << "SetSubProject: position " << position
                      << " does not fit the reset code (at most 15); the sub-project is unchanged\n";
        return false;
    }
    sResetCode = (sResetCode & ~kResetSubProjectMask) | (uint32_t)position;
    return true;
}
