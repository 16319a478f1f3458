#pragma once
// The engine object: made at start-up from the engine heap, it owns the engine console, whose
// address becomes the process-wide console pointer before anything logs, the file-system root
// with the directories the engine creates, the object cache and the two preference sets.
// Members are destroyed in reverse order, so the console outlives the cache's teardown.
#include <cstddef>
#include <cstdint>

#include "core/console/ConsoleBase.h"
#include "core/container/DCArray.h"
#include "core/container/List.h"
#include "core/container/Set.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"

class DirectoryWin32;
class FileSysBase;
class FileSys_Directory;
class GameWindow;
class PropertySet;

class GameEngine {
public:
    GameEngine();
    ~GameEngine();

    static GameEngine* Get();
    // Counts the engines made in this process. A restart makes a new engine, which may take the
    // old one's address: this number tells them apart.
    static uint32_t GetEngineSerial();
    // The preferences: the set every subsystem reads its settings from.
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
    // Whether Space was down when the current start-up began; the setter is for tests.
    static bool WasSpaceHeldAtStart();
    static void SetSpaceHeldAtStart(bool held);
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
    // The open scenes' passes on the road the device runs: through the post-effect chain on shader
    // path 3 of the new rendering system, else the classic passes.
    static void RenderScenes();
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
    // Back to the code a process starts with (reason "start", no sub-project, no user bits): for
    // tests that run several engine lives in one process.
    static void RestoreStartResetCode();
    static bool GetResetUserBit(int32_t index);
    // Stores a sub-project position in bits 0 to 3; positions outside 0 to 15 are refused with a
    // log line and change nothing.
    static bool SetResetSubProject(int32_t position);

    // ---- end of the engine cycle -------------------------------------------------------------

    // ---- Engine object, preferences and user folders ----

    // The engine object with its file-system root: the console becomes the log output, the
    // chore-filter flag is set and the command text kept. Answers the existing object when
    // there is one. DestroyEngineObject deletes it with its directories and file-system root.
    static GameEngine* CreateEngineObject(const char* commandLine);
    static void DestroyEngineObject();
    // The preferences: an empty set in the object cache under "prefs.prop", non-purgeable,
    // locked once and loaded. ReleasePrefs takes the lock off and empties the handle.
    static void CreatePrefs();
    static void ReleasePrefs();
    // The game preferences: the user's "prefs.prop" as read at start-up ("game_prefs.prop").
    static Handle<PropertySet> GetGamePrefs();

    // Names set by scripts. Each buffer keeps at most its size less one characters; a longer
    // text is cut.
    static constexpr size_t kGameNameSize = 512;
    static constexpr size_t kFriendlyNameSize = 512;
    static constexpr size_t kSaveDataGameNameSize = 128;
    static constexpr size_t kSaveDataCommentSize = 64;
    static void SetGameName(const char* name);
    static const char* GetGameName();
    static void SetFriendlyName(const char* name);
    // The friendly name when it is not empty, else the game name.
    static const char* GetFriendlyName();
    static void SetSaveDataGameName(const char* name);
    static const char* GetSaveDataGameName();
    static void SetSaveDataComment(const char* comment);
    static const char* GetSaveDataComment();
    // Start-up clears the game name and the friendly name.
    static void ClearGameNames();
    static const char* GetProjectName();

    // The length to which the archive writer pads "user.qvarch"; start-up sets the default.
    static constexpr int kDefaultUserArchivePadSize = 3145728;
    static int GetUserArchivePadSize();
    static void SetUserArchivePadSize(int size);

    // The ten audio factors that the preference callbacks store and the audio update applies.
    enum AudioChannel { eAudioMaster, eAudioVoice, eAudioSound, eAudioMusic, eAudioAmbient, eAudioChannelCount };
    static float GetVolumeFactor(int channel);
    static float GetMixFactor(int channel);

    static bool GetChoreFilterIncludesNonskeleton();
    static void SetChoreFilterIncludesNonskeleton(bool on);

    // The timed-text settings read through the preferences' parents; their defaults when there
    // are no preferences or no such key.
    static float GetTimedTextMinSeconds();
    static float GetTimedTextSecondsPerLetter();

    // Directories. Every directory the engine creates is owned by the engine object.
    static void AddOwnedDirectory(FileSys_Directory* directory);
    // A new folder directory owned by the engine object; null without one.
    static DirectoryWin32* NewOwnedDirectory();
    static bool SetupToolDirectory(const String& path);
    static bool SetupUserDirectory(const String& projectPath);
    static bool SetupFileSystem(const String& projectPath, bool withPrefs);
    // Empties the file-system root's slots, deletes the owned directories and the root.
    static void ReleaseFileSystem();

    // Preferences.
    static void LoadPrefs();
    // The two "prefs_" sets whose keys start-up sets (LoadPrefs), as defaults below the user's
    // values: "Fullscreen Size" (1024, 768) in the game window's set and "Enable Subtitles" false
    // in the general one. The Add functions set those keys in a set, as a game ships it.
    static constexpr const char* kGameWindowPrefsName = "prefs_gamewindow.prop";
    static constexpr const char* kGeneralPrefsName = "prefs_general.prop";
    static void AddGameWindowPrefsKeys(PropertySet& set);
    static void AddGeneralPrefsKeys(PropertySet& set);
    static void SelectLanguageFromRegistry();
    static void SyncLocalizationsWithLanguage();
    static void SetLocalizationEnabled(const String& name, bool enable);
    static void UpdateLocalizations(const Set<String>& names);
    static bool SavePrefs(bool unused);
    static void SetSubProject(const String& name);

    // ---- Fields ----
    const char* mpCommandText = nullptr;
    bool mbRunning = false;
    bool mbChoreFilterIncludesNonskeleton = true;
    int mRunResult = 0;
    // Frames this engine has run; a restart builds a new engine and starts again from 0.
    int32_t mRunFrames = 0;
    DCArray<String> mCommandList;
    ConsoleBase mConsole;
    List<FileSys_Directory*> mOwnedDirectories;
    FileSysBase* mpFileSys = nullptr;
    ObjCacheMgr mObjCacheMgr;
    Handle<PropertySet> mhPrefs;
    Handle<PropertySet> mhGamePrefs;
};

// The processor count the system reports.
int GetProcessorCount();

// Shows or hides the system cursor (its display counter brought to 0 or -1) and records the
// choice for the idle turn; a request for the recorded choice does nothing (GameEngineRun.cpp).
void ShowSystemCursor(bool show);
