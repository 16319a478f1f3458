#pragma once
// The engine object: made at start-up from the engine heap, it owns the engine console, whose
// address becomes the process-wide console pointer before anything logs, and the object cache.
// Members are destroyed in reverse order, so the console outlives the cache's teardown.
#include <cstdint>

#include "core/console/ConsoleBase.h"
#include "core/container/DCArray.h"
#include "core/container/List.h"
#include "resources/Handle.h"
#include "resources/ObjCacheMgr.h"

class PropertySet;
class FileSysBase;
class FileSys_Directory;
class GameWindow;

class GameEngine {
public:
    GameEngine();
    ~GameEngine();

    static GameEngine* Get();
    // The preferences: the first of the engine's two resource handles.
    static Handle<PropertySet> GetPrefs();

    // ---- The engine cycle: start-up, frames, run step, shutdown, restart ---------------------
    // Start-up in its fixed order; true once the engine is ready. Fatal errors end the process
    // inside it (ShowFatalError).
    static bool Init(const char* commandLine);
    // Ends one engine cycle; a restart shutdown (restart flag set) keeps the window, the device
    // and the application module for the next Init.
    static void Shutdown();
    // One engine frame; false when the application should quit.
    static bool Loop();
    // The run step with the command text; answers the run result.
    static int Launch(const char* commandText);
    static int Run();
    // One turn of the application loop.
    static void IdleTurn();
    // Creates the game window's window and the device, once per process.
    static void OpenWindowAndDevice();
    // Fatal start-up errors: kind 0 (graphics), 1 (audio), 2 (game data).
    [[noreturn]] static void ShowFatalError(int kind);
    static void SetExecutablePath(const char* path);
    static const char* GetExecutablePath();
    // True while the engine's command text is non-null and non-empty.
    static bool HasCommandLine();
    // The restart flag: set by the Reset hardware exit, cleared at the end of Init.
    static bool IsRestartRequested();
    static void SetRestartRequested(bool restart);
    // Whether Space was down when the current start-up began.
    static bool WasSpaceHeldAtStart();
    // The process's current directory as the first start-up saw it, kept across restarts.
    static const char* GetStartDirectory();
    static GameWindow* GetGameWindow();
    // Destroys the game window's platform window and the object; the pointer becomes null.
    static void DestroyGameWindow();

    // Frame clock (FrameClock.h) and the processor-cycle time base.
    static void ResetFrameClock();
    static void UpdateFrameClock();
    static double GetSecondsPerCycle();

    // The render frame: true when a frame was presented.
    static bool RenderFrame();
    static bool RenderScenesClassic();
    static void RenderScenesWithPostEffects();
    // Rendering is skipped for the next `frames` render calls (the counter only grows here).
    static void SkipRenderFrames(int32_t frames);
    static int32_t GetSkipRenderFrames();

    // The per-frame script hook "EnginePostUpdate".
    static void SetPostUpdateScriptCall(bool call);
    static bool GetPostUpdateScriptCall();
    static void CallPostUpdateScript();

    // Hardware exits and the reset code (HardwareExits.h).
    class HardwareExit;
    class HardwareExitReset;
    class HardwareExitPower;
    class HardwareExitChannel;
    class HardwareExitDataScreen;
    class HardwareExitManual;
    static HardwareExit* GetHardwareExitReset();
    static HardwareExit* GetHardwareExitPower();
    static HardwareExit* GetHardwareExitChannel();
    static HardwareExit* GetHardwareExitDataScreen();
    static HardwareExit* GetHardwareExitManual();
    static void UpdateHardwareExits();
    static uint32_t GetResetCode();
    static void SetResetCode(int32_t bits, bool replace);
    static void SetResetUserBit(int32_t index, bool value);
    static bool GetResetUserBit(int32_t index);
    // Stores a sub-project position in bits 0 to 3; positions outside 0 to 15 are refused with a
    // log line and change nothing.
    static bool SetResetSubProject(int32_t position);

    // Pieces of the engine object and preferences work that the cycle calls (their definitions
    // live in files named after them).
    static void SetGameName(const char* name);
    static void SetFriendlyName(const char* name);
    static const char* GetFriendlyName();
    static void AddOwnedDirectory(FileSys_Directory* directory);
    static bool SetupToolDirectory(const String& path);
    static bool SetupUserDirectory(const String& projectPath);
    static bool SetupFileSystem(const String& projectPath, bool withPrefs);
    static void LoadPrefs();
    static bool SavePrefs(bool force);

    const char* mpCommandText = nullptr;
    bool mbRunning = false;
    bool mbChoreFilterIncludesNonskeleton = true;
    int32_t mRunResult = 0;
    FileSysBase* mpFileSys = nullptr;
    List<FileSys_Directory*> mOwnedDirectories;
    // ---- end of the engine cycle -------------------------------------------------------------

    DCArray<String> mStrings;
    ConsoleBase mConsole;
    List<String> mList;
    ObjCacheMgr mObjCacheMgr;
    Handle<PropertySet> mhPrefs;
    HandleBase mhSecond;
};
