// One engine frame: the clock, the display switch and splash screens of frame 3, the steps that
// run every frame, and, when time has advanced, every per-frame system in a fixed order with the
// property-set change queue drained between steps, ending with the render frame.
#include "anim/AnimationManager.h"
#include "anim/PlaybackController.h"
#include "anim/WalkAnimator.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/PendingSystemMessages.h"
#include "app/RenderFrameState.h"
#include "app/SaveGame.h"
#include "audio/AudioSystem.h"
#include "audio/MoviePlayer.h"
#include "chore/ChoreInst.h"
#include "core/Periodic.h"
#include "dialog/DialogManager.h"
#include "input/InputMapper.h"
#include "propset/PropertySet.h"
#include "path/Mover.h"
#include "path/NavCam.h"
#include "render/device/RenderDevice.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/Trigger.h"
#include "script/ScriptManager.h"

namespace {
constexpr const char* kPostUpdateFunction = "EnginePostUpdate";

// Frame 3: the display mode from the preferences takes effect and the splash screens show.
// A restarted engine, whose shutdown released the static resources of the device it kept, goes
// through the same reset at its own third frame to get them back; the splash screens show once
// per process.
void ApplyDisplayPreferences(bool showSplashScreens)
{
    Handle<PropertySet> prefsHandle = GameEngine::GetPrefs();
    PropertySet* prefs = prefsHandle.IsLoaded() ? PropertySet::FromHandle(prefsHandle) : nullptr;
    if (!prefs)
        return;
    bool windowed = true;
    prefs->GetKeyValue<bool>(Symbol("Windowed"), windowed, true);
    RenderDevice::SetWindowed(windowed);
    if (GameWindow* window = GameWindow::GetCurrent())
        RenderDevice::CreateDevice(window->GetHandle());
    if (showSplashScreens)
        ShowSplashScreens();
}
} // namespace

RenderFrameState& GetRenderFrameState()
{
    static RenderFrameState state;
    return state;
}

bool GameEngine::Loop()
{
    GetSecondsPerCycle();
    UpdateFrameClock();
    const FrameClock& clock = FrameClock::Get();
    const float dt = clock.mFrameTime;
    const float raw = clock.mRawFrameTime;

    GameEngine* engine = Get();
    const int32_t runFrame = engine ? ++engine->mRunFrames : clock.mFrameNumber;
    if (clock.mFrameNumber == 3)
        ApplyDisplayPreferences(true);
    else if (runFrame == 3)
        ApplyDisplayPreferences(false);
    PendingSystemMessages::Process();
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->Update();
    PlaybackController::UpdateAll(dt, raw);

    if (dt > 0.0f) {
        AudioUpdate();
        PropertySet::ProcessPendingChanges();
        InputMapper::Update();
        PropertySet::ProcessPendingChanges();
        Scene::ProcessPendingScenes();
        Agent::SetupPendingAgents();
        SaveGame::ProcessPendingLoad();
        ScriptManager::Update();
        PropertySet::ProcessPendingChanges();
        DialogManager::Update();
        PropertySet::ProcessPendingChanges();
        ChoreInst::UpdateAll();
        AnimationManager::UpdateAll(-2);
        PropertySet::ProcessPendingChanges();
        NavCam::UpdateAll();
        Mover::UpdateAll(dt);
        Trigger::UpdateAll();
        Periodic::CallAll();
        MoviePlayer::UpdateAll();
        WalkAnimator::UpdateAll(dt);
        CallPostUpdateScript();
        PropertySet::ProcessPendingChanges();

        RenderDevice::ResetFrameStatistics();
        for (Scene* scene : Scene::GetSceneList().Walk()) {
            if (!scene->mbHidden)
                scene->PrepareToRender();
        }
        RenderFrame();
    }

    GameWindow* window = GameWindow::GetCurrent();
    return window && window->GetHandle() && os::IsWindowVisible(window->GetHandle());
}

void GameEngine::SetPostUpdateScriptCall(bool call) { GetRenderFrameState().mbPostUpdateScriptCall = call; }
bool GameEngine::GetPostUpdateScriptCall() { return GetRenderFrameState().mbPostUpdateScriptCall; }

void GameEngine::CallPostUpdateScript()
{
    if (GetRenderFrameState().mbPostUpdateScriptCall && ScriptManager::FunctionExists(String(kPostUpdateFunction)))
        ScriptManager::CallFunctionNow(String(kPostUpdateFunction));
}
