// Shutdown: ends one engine cycle, in a fixed order. A final shutdown also records the usage
// statistics, releases the device and the application module and destroys the game window; a
// restart shutdown (restart flag set) keeps them for the next start-up. Every step that needs
// the engine object, the object cache or the window checks for it, so a start-up that stopped
// early can be shut down too.
#include "anim/PlaybackController.h"
#include "app/Application.h"
#include "app/EngineCommands.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/GameLogic.h"
#include "propset/RuntimeProperties.h"
#include "app/SaveGame.h"
#include "audio/AudioSystem.h"
#include "chore/ActingPaletteClass.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogSystem.h"
#include "dlg/DlgManager.h"
#include "input/InputMapper.h"
#include "lang/LanguageDatabase.h"
#include "meta/MetaClassDescription.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/effects/PostEffects.h"
#include "render/objects/RenderQueue.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptManager.h"
#include "tool/NoteCategory.h"

namespace {
PropertySet* LoadedPrefs()
{
    Handle<PropertySet> prefs = GameEngine::GetPrefs();
    return prefs.IsLoaded() ? PropertySet::FromHandle(prefs) : nullptr;
}

void RecordUsage()
{
    PropertySet* prefs = LoadedPrefs();
    if (!prefs)
        return;
    int32_t shutdowns = 0;
    prefs->GetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), shutdowns, true);
    prefs->SetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), shutdowns + 1);
    const float session = FrameClock::Get().mTotalTime;
    prefs->SetKeyValue<float>(Symbol("Usage Session Execution Time"), session);
    float total = 0.0f;
    prefs->GetKeyValue<float>(Symbol("Usage Total Execution Time"), total, true);
    prefs->SetKeyValue<float>(Symbol("Usage Total Execution Time"), total + session);
    GameEngine::GetPrefs().QuickSave();
}

void UnloadCache()
{
    if (ObjCacheMgr* cache = ObjCacheMgr::Get()) {
        cache->ClearNonPurgeableFlags();
        SceneSubsystem::ReleaseReferenceLocks();
        cache->UnloadAll();
    }
}

} // namespace

void GameEngine::Shutdown()
{
    const bool restart = IsRestartRequested();
    GameEngine* engine = Get();

    if (!restart && engine)
        RecordUsage();
    Scene::RemoveAllScenes();
    {
        Handle<LanguageDatabase> langDB = LanguageDatabase::GetGameLangDB();
        if (langDB.IsLoaded())
            langDB.GetHandleObjectInfo()->SetNonPurgeable(false);
    }
    InputMapper::Shutdown();
    PlaybackController::KillAll();
    RenderDevice::ReleaseStaticResources();
    FreeEngineCommands();
    PropertySet::ProcessPendingChanges();
    DialogManager::StopAllDialogs();
    PropertySet::ProcessPendingChanges();
    ScriptManager::Shutdown();
    ActingPaletteClass::ReleaseAll();
    if (engine) {
        ResetDialogUIForward();
        DialogManager::ReleaseResources();
    }
    DlgManager::Shutdown();
    GameLogicShutdown();
    PlaybackController::FreeUnreferenced();
    LanguageDatabase::ReleaseGameLangDB();
    ReleaseAgentModuleProps();
    SaveGame::ClearRuntimeProperties(true);
    PlaybackController::FreeUnreferenced();
    UnloadCache();

    if (restart) {
        FlushDeferredEffectReleases();
    } else {
        // Items still out of the render queue's pool let go of their meshes before the cache ends.
        RenderQueueItemPool::FreeAll();
        RenderDevice::Shutdown();
    }

    if (ObjCacheMgr::Get() && engine) {
        if (PropertySet* prefs = PropertySet::FromHandle(engine->mhPrefs)) {
            prefs->SetKeyValue<float>(Symbol("Timed Text Seconds Per Letter"), 0.075f);
            prefs->SetKeyValue<float>(Symbol("Timed Text Min Seconds"), 1.0f);
        }
        SavePrefs(false);
        ReleasePrefs();
    }
    UnloadCache();
    SceneSubsystem::Reset();
    ShutdownAudio();
    Node::FreePool();
    NoteCategory::GetCategories().clear();
    if (MailInterface* mail = GetMailInterface())
        mail->Shutdown();
    Application::Term();
    QVArchive::ReleaseAll();
    if (!restart)
        DestroyGameWindow();

    DestroyEngineObject();
    Meta::ReleaseAllDescriptions();
}
