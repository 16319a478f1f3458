#include "support/ProcessState.h"

#include "app/Application.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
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
    // An earlier run whose effects loaded leaves the effects switched on for the process.
    PostEffectMask() = 0;
}

} // namespace test
