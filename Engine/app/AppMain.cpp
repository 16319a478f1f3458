/*
 * Takes the process from its entry point through engine runs to its exit code, with the restart
 * loop around initialisation, launch and shutdown.
 */
#include "app/AppMain.h"

#include "app/GameEngine.h"
#include "platform/os/OsPath.h"
#include "platform/process/OsProcess.h"
#include "script/ScriptManager.h"

int WinMain(uint64_t instance, uint64_t previousInstance, char* commandLine, int showCommand)
{
    // The load only probes for the graphics runtime; nothing else is set up without it.
    if (!os::ProbeLibrary("d3d9.dll")) {
        os::MessageBox("Please install Direct3D.\n", "Quorvane Games", os::MB_TASKMODAL);
        return 0;
    }
    GameEngine::SetExecutablePath(os::ToEnginePath(os::GetModuleFileName()).c_str());
    AppMain(instance, previousInstance, commandLine, showCommand);
}

void AppMain(uint64_t, uint64_t, char* commandLine, int)
{
    int result;
    do {
        // Cleared on each pass, so a restart whose Init fails exits with 0 and not with the
        // previous run's result.
        result = 0;
        if (GameEngine::Init(commandLine)) {
            ScriptManager::RequestScriptLoad(String("_boot.lua"));
            result = GameEngine::Launch(nullptr);
        }
        // Runs after a failed Init too.
        GameEngine::Shutdown();
    } while (GameEngine::IsRestartRequested());
    os::ExitProcess(result);
}
