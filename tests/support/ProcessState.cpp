#include "support/ProcessState.h"

#include "app/Application.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/HardwareExits.h"
#include "platform/app/OsAppModule.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/process/OsProcess.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/PostEffectMask.h"

namespace test {

void ResetProcessState()
{
    os::ClearMessageBoxes();
    os::SetCallLogEnabled(false);
    os::TakeCallLog();
    os::ResetWindowSystem();
    os::d3d::ResetForTests();
    RenderSettings::ResetForTests();
    RenderDevice::ResetCreateStateForTests();
    os::ResetAppModule();
    Application::ResetState();
    FrameClock::Get() = FrameClock();
    GameEngine::RestoreStartResetCode();
    // A restart asked and never performed would make the next start-up keep the old start folder;
    // an exit requested and left pending would be performed in a later engine's first turn.
    GameEngine::SetRestartRequested(false);
    for (GameEngine::HardwareExit* exit :
         {GameEngine::GetHardwareExitReset(), GameEngine::GetHardwareExitPower(), GameEngine::GetHardwareExitChannel(),
          GameEngine::GetHardwareExitDataScreen(), GameEngine::GetHardwareExitManual()}) {
        exit->mAllowCount = 1;
        exit->mbAcknowledged = false;
        exit->mbRequested = false;
    }
    // An earlier run whose effects loaded leaves the effects switched on for the process.
    PostEffectMask() = 0;
}

} // namespace test
