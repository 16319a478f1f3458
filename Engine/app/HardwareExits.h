#pragma once
// Hardware exits: requests to leave the running game for something outside it (a reset, a
// power-off, a channel change, a data screen, a manual). Each kind is one static object that is
// requested, allowed and acknowledged before it is performed; scripts and the save-game code
// lower and raise its allow count around moments when an exit must not happen. Only the Reset
// kind does something here: it sets the restart flag, so that the application main shuts the
// engine down and builds it again in the same process.
//
// The reset code is one word that survives such a restart: bits 0 to 3 the sub-project index,
// bits 4 to 6 the reason of the start (1 at process start, 2 after a reset asked by a script;
// cleared at the end of every start-up), bits 8 to 15 eight user bits that scripts keep.
#include <cstdint>

#include "app/GameEngine.h"

class GameEngine::HardwareExit {
public:
    virtual ~HardwareExit() = 0;

    virtual void Request() { mbRequested = true; }
    virtual bool IsRequested() { return mbRequested; }
    virtual void Perform() {}
    virtual bool IsAcknowledged() { return mbAcknowledged; }
    virtual bool Acknowledge()
    {
        mbAcknowledged = true;
        return true;
    }
    virtual bool CanPerform() { return IsAllowed(); }
    // Raises (allow) or lowers the allow count; answers the change.
    virtual int AdjustAllowCount(bool allow)
    {
        mAllowCount += allow ? 1 : -1;
        return allow ? 1 : -1;
    }
    virtual bool IsAllowed() { return mAllowCount > 0; }
    // Acknowledges (once) and performs a requested exit that may be performed; answers whether
    // it did.
    virtual bool Update();
    virtual bool IsReady() { return IsRequested() && CanPerform(); }

    int32_t mAllowCount = 1;
    bool mbAcknowledged = false;
    bool mbRequested = false;
};

class GameEngine::HardwareExitReset : public GameEngine::HardwareExit {
public:
    ~HardwareExitReset() override = default;
    // Clears the request and sets the restart flag.
    void Perform() override;
};

class GameEngine::HardwareExitPower : public GameEngine::HardwareExit {
public:
    ~HardwareExitPower() override = default;
};

class GameEngine::HardwareExitChannel : public GameEngine::HardwareExit {
public:
    ~HardwareExitChannel() override = default;
    bool IsReady() override { return HardwareExit::IsReady(); }
};

class GameEngine::HardwareExitDataScreen : public GameEngine::HardwareExit {
public:
    ~HardwareExitDataScreen() override = default;
};

class GameEngine::HardwareExitManual : public GameEngine::HardwareExit {
public:
    ~HardwareExitManual() override = default;
};

// Reset-code bits.
constexpr uint32_t kResetSubProjectMask = 0x0F;
constexpr uint32_t kResetReasonMask = 0x70;
constexpr uint32_t kResetReasonStart = 0x10;
constexpr uint32_t kResetReasonReset = 0x20;
constexpr int kResetUserBitShift = 8;
