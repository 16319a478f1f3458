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
}

} // namespace test
