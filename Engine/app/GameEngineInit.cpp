// Start-up: the engine object and everything it owns are built in a fixed order, the game
// window and the device once per process. A restart runs this again on the same window.
#include <unistd.h>

#include <cstring>

#include "app/Application.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/GameLogic.h"
#include "app/GameWindow.h"
#include "app/EngineCommands.h"
#include "app/HardwareExits.h"
#include "app/HighResTimer.h"
#include "app/RenderFrameState.h"
#include "propset/RuntimeProperties.h"
#include "audio/AudioSystem.h"
#include "audio/MoviePlayer.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogSystem.h"
#include "dlg/DlgManager.h"
#include "input/DirectInputGamepad.h"
#include "input/InputMapper.h"
#include "lang/LanguageDatabase.h"
#include "app/MetaInitialize.h"
#include "propset/PropertySet.h"
#include "platform/os/OsPath.h"
#include "platform/process/OsProcess.h"
#include "platform/window/OsWindow.h"
#include "render/device/RenderCursor.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/RenderServices.h"
#include "render/objects/RenderQueue.h"
#include "resources/cache/CacheServices.h"
#include "resources/files/DirectoryZip.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"
#include "scene/AgentModuleProps.h"
#include "scene/CursorRollover.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "script/ScriptManager.h"
#include "script/ScriptServices.h"

namespace {
constexpr size_t kStartDirectorySize = 1024;
constexpr int32_t kUserArchivePadSize = 3145728;

struct StartUpState {
    GameWindow* mpGameWindow = nullptr;
    bool mbRestart = false;
    bool mbSpaceHeld = false;
    bool mbHaveStartDirectory = false;
    char mStartDirectory[kStartDirectorySize] = {};
    String mExecutablePath;
};

StartUpState& State()
{
    static StartUpState state;
    return state;
}

const char* const kFatalTexts[] = {
    "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any other "
    "applications that might be running.\n",
    "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose any other "
    "applications that might be running.\n",
    "Could not load game data!\nMake sure you are running the application from the\ndirectory it was "
    "installed to.\n",
};

// The cache reaches the clock, the render-delay counter, the device and the preferences through
// these.
void ConnectCacheServices()
{
    CacheServices& services = GetCacheServices();
    services.mpGetFrameNumber = [] { return FrameClock::Get().mFrameNumber; };
    services.mpGetSecondsPerCycle = &GameEngine::GetSecondsPerCycle;
    services.mpRenderDelayFrames = &GetRenderFrameState().mSkipFrames;
    services.mpIsRenderDeviceCreated = &RenderDevice::IsDeviceCreated;
    services.mpGetPrefsEntry = []() -> HandleObjectInfo* { return GameEngine::GetPrefs().GetHandleObjectInfo(); };
    services.mpSavePrefs = &GameEngine::SavePrefs;
    services.mpReleaseIdleMovies = &MoviePlayer::ReleaseIdleMovies;
}

// The script manager reads the frame's time step, by which timed sleeps of script threads count
// down, and empties the cursor's rollover callbacks at shutdown through these.
void ConnectScriptServices()
{
    ScriptServices& services = GetScriptServices();
    services.mpGetFrameTime = [] { return FrameClock::Get().mFrameTime; };
    services.mpClearRolloverFunctions = &ClearRolloverFunctions;
}

// The scene code reaches the clock, the game window and the cursor through these. The script
// manager keeps no collector statistics, so their reset is left empty.
void ConnectSceneServices()
{
    SceneServices& services = GetSceneServices();
    services.mpGetGameTime = [] { return FrameClock::Get().mTotalTime; };
    services.mpRaiseRenderDelay = [](int atLeast) { GameEngine::SkipRenderFrames(atLeast); };
    services.mpRenderFrame = [] { GameEngine::RenderFrame(); };
    services.mpGetFrameTime = [] { return FrameClock::Get().mFrameTime; };
    services.mpGameWindowExists = [] {
        GameWindow* window = GameWindow::GetCurrent();
        return window && window->GetHandle() != nullptr;
    };
    services.mpIsGameWindowActive = [] {
        GameWindow* window = GameWindow::GetCurrent();
        return window && window->GetHandle() && window->GetHandle() == os::GetActiveWindow();
    };
    services.mpGetClientRect = [](Rect* out) {
        GameWindow* window = GameWindow::GetCurrent();
        os::WindowRect client;
        if (!window || !window->GetHandle() || !os::GetClientRect(window->GetHandle(), &client))
            return false;
        *out = Rect(client.left, client.right, client.top, client.bottom);
        return true;
    };
    services.mpGetCursorClientPos = &GameWindow::GetCursorClientPos;
    services.mpIsMouseOutside = [] {
        GameWindow* window = GameWindow::GetCurrent();
        return !window || window->mbMouseOutside;
    };
}

// The effect registry asks whether the program was started with a command line.
void ConnectRenderServices() { GetRenderServices().mpHasCommandLine = &GameEngine::HasCommandLine; }

// The process's current directory in engine form, or empty.
void ReadCurrentDirectory(char* out, size_t size)
{
    out[0] = 0;
    char buffer[kStartDirectorySize];
    if (!getcwd(buffer, sizeof(buffer)))
        return;
    const std::string enginePath = os::ToEnginePath(buffer);
    if (enginePath.size() < size)
        std::memcpy(out, enginePath.c_str(), enginePath.size() + 1);
}
} // namespace

bool GameEngine::Init(const char* commandLine)
{
    StartUpState& s = State();
    SetMainThread();
    ResetFrameClock();
    s.mbSpaceHeld = os::GetKeyState(os::VK_SPACE) < 0;
    SetGameName("");
    SetFriendlyName("");
    QVArchive::sUserArchivePadSize = kUserArchivePadSize;
    ScratchPool::Lock();
    ScratchPool::Unlock();
    if (Get())
        return true;

    if (!s.mpGameWindow)
        s.mpGameWindow = new GameWindow;

    CreateEngineObject(commandLine);
    // The frame state starts afresh with each engine: a render delay, a render depth or a
    // post-update call the last engine was left with does not reach the restarted one.
    GetRenderFrameState() = RenderFrameState();
    ConnectCacheServices();
    ConnectScriptServices();
    ConnectSceneServices();
    ConnectRenderServices();
    // Archives and zip files found by a folder scan mount through the resource layer's hooks.
    FileSys_Directory::sMountArchive = &QVArchive::MountFromScan;
    DirectoryZip::InstallMountHook();
    Node::CreatePool();

    if (!s.mbRestart || !s.mbHaveStartDirectory) {
        ReadCurrentDirectory(s.mStartDirectory, kStartDirectorySize);
        s.mbHaveStartDirectory = true;
    }
    String startDir(s.mStartDirectory);
    if (startDir.empty() || startDir.back() != '\\')
        startDir += '\\';

    Meta::InitializeAllTypes();

    // The preferences: an empty set in the cache under "prefs.prop", locked once, never purged.
    CreatePrefs();
    GameEngine* engine = Get();
    PropertySet* prefs = PropertySet::FromHandle(engine->mhPrefs);

    SetupToolDirectory(startDir);

    // The set is still empty here, so the project path is always the start directory.
    const Symbol currentProject("Current Project");
    prefs->SetKeyValue<String>(currentProject, startDir);
    String projectPath = startDir;
    prefs->GetKeyValue<String>(currentProject, projectPath, true);

    DirectInputGamepad::Initialize();
    InputMapper::Initialize();
    SetupUserDirectory(projectPath);
    SetupFileSystem(projectPath, true);

    if (engine->mhPrefs.IsLoaded()) {
        const Symbol launchCount("Usage Launch Count");
        int32_t count = 0;
        prefs->GetKeyValue<int32_t>(launchCount, count, true);
        prefs->SetKeyValue<int32_t>(launchCount, count + 1);
    }
    LoadPrefs();
    RegisterAgentModuleProps();
    DialogManager::Initialize();
    RegisterEngineCommands();
    GameLogicInit();
    DialogSystem::LoadPrefs();
    // The splash screens hide the system cursor through the application; a cursor the idle turn
    // has already hidden is left as it is.
    SetSystemCursorHook(&ShowSystemCursor);
    OpenWindowAndDevice();
    if (!InitAudio())
        ShowFatalError(1);
    if (s.mbRestart)
        prefs->CallAllCallbacks();
    ScriptManager::LoadProjectScript();
    DlgManager::Initialize();

    Handle<LanguageDatabase> langDB = LanguageDatabase::GetGameLangDB();
    if (HandleObjectInfo* entry = langDB.GetHandleObjectInfo(); entry && !(entry->mFlags & HandleObjectInfo::eLoaded))
        entry->EnsureIsLoaded();

    SetResetCode(0, true);
    s.mbRestart = false;
    return true;
}

void GameEngine::OpenWindowAndDevice()
{
    GameWindow* window = State().mpGameWindow;
    if (!window || window->GetHandle())
        return;
    window->Create(os::WindowRect{30, 30, 830, 480}, "Game Window", 0, 0);
    // A windowed device puts the game window back where the player left it.
    RenderDevice::SetWindowedDeviceHook([] {
        if (GameWindow* current = GetGameWindow())
            current->RestoreWindowPosition();
    });
    if (!RenderDevice::CreateDevice(window->GetHandle()))
        ShowFatalError(0);
    // The render queue's items come from one pool made once for the process.
    RenderQueueItemPool::Init(RenderQueueItemPool::kBlockItems);
}

void GameEngine::ShowFatalError(int kind)
{
    if (kind >= 0 && kind <= 2)
        os::MessageBox(kFatalTexts[kind], "Error", os::MB_TASKMODAL);
    os::MessageBox("Unfortunately, this error cannot be recovered.", "Error", os::MB_TASKMODAL);
    os::ExitProcess(1);
}

void GameEngine::SetExecutablePath(const char* path) { State().mExecutablePath = String(path ? path : ""); }
const char* GameEngine::GetExecutablePath() { return State().mExecutablePath.c_str(); }

bool GameEngine::HasCommandLine()
{
    const GameEngine* engine = Get();
    return engine && engine->mpCommandText && engine->mpCommandText[0];
}

bool GameEngine::IsRestartRequested() { return State().mbRestart; }
void GameEngine::SetRestartRequested(bool restart) { State().mbRestart = restart; }
bool GameEngine::WasSpaceHeldAtStart() { return State().mbSpaceHeld; }
void GameEngine::SetSpaceHeldAtStart(bool held) { State().mbSpaceHeld = held; }
const char* GameEngine::GetStartDirectory() { return State().mStartDirectory; }
GameWindow* GameEngine::GetGameWindow() { return State().mpGameWindow; }

void GameEngine::DestroyGameWindow()
{
    StartUpState& s = State();
    if (!s.mpGameWindow)
        return;
    s.mpGameWindow->DestroyWindow();
    delete s.mpGameWindow;
    s.mpGameWindow = nullptr;
}
