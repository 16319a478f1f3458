// The active-scene list, the queues of scene requests and the per-frame step that carries them
// out: scripts only queue opens, adds and removals; ProcessPendingScenes applies them once a
// frame, between the other per-frame steps.
#include <algorithm>
#include <vector>

#include "dialog/DialogManager.h"
#include "dialog/DialogSystem.h"
#include "resources/cache/CacheServices.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/Trigger.h"
#include "script/ScriptManager.h"

namespace {

// In-memory scenes queued by pointer (scenes made without a file); activated as they are.
std::vector<Scene*>& PendingOpens()
{
    static std::vector<Scene*> pending;
    return pending;
}

struct PendingRequests {
    String mOpenName;
    String mOpenCommand;
    std::vector<Scene::AddSceneInfo> mAdds;
    std::vector<String> mRemovals;
};

PendingRequests& Pending()
{
    static PendingRequests pending;
    return pending;
}

// Services of later subsystems, doing nothing until their owners fill them.
void ResetSubtitleSequenceDescriptions() {}

// The scripts hear that a scene is ready: the global, when it is a function, gets the script
// object of the scene's handle.
void CallFinished(const char* function, const Handle<Scene>& handle)
{
    if (!ScriptManager::GetState() || !ScriptManager::FunctionExists(function))
        return;
    ScriptObject* object = ScriptManager::RetrieveScriptObject(handle);
    ScriptManager::CallFunction(function, Ptr<ScriptObject>(object), Ptr<ScriptObject>());
}

void RunCommand(const String& command)
{
    if (!command.empty())
        ScriptManager::ExecuteCommand(command);
}

void ProcessOpen(const String& name, const String& command)
{
    GetSceneServices().ResetScriptGCStats();
    Scene::RemoveAllScenes();
    Handle<Scene> handle(name);
    // Held while the command and the callback run, which may deactivate the scene again.
    HandleLock<Scene> held(handle);
    Scene* scene = static_cast<Scene*>(handle.GetHandleObjectPointer());
    if (!scene)
        return;
    scene->Activate();
    RunCommand(command);
    CallFinished("EngineOnSceneOpenFinished", handle);
    ResetSubtitleSequenceDescriptions();
    scene->PrepareToRender();
}

void ProcessAdd(const Scene::AddSceneInfo& add)
{
    Handle<Scene> handle(add.mSceneName);
    HandleLock<Scene> held(handle);
    Scene* scene = static_cast<Scene*>(handle.GetHandleObjectPointer());
    if (!scene)
        return;
    if (!scene->mbActive)
        scene->Activate();
    RunCommand(add.mCommand);
    CallFinished("EngineOnSceneAddFinished", handle);
}

bool IsInActiveList(const Scene* wanted)
{
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (scene == wanted)
            return true;
    return false;
}

Scene* FirstNotClosing()
{
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (!scene->IsClosing())
            return scene;
    return nullptr;
}

} // namespace

void Scene::ForgetPendingOpen(Scene* scene)
{
    auto& pending = PendingOpens();
    pending.erase(std::remove(pending.begin(), pending.end(), scene), pending.end());
}

LinkedList<Scene>& Scene::GetSceneList()
{
    static LinkedList<Scene> list;
    return list;
}

void Scene::RequestOpen(Scene* scene)
{
    if (scene)
        PendingOpens().push_back(scene);
}

void Scene::RequestOpen(const String& name, const String& command)
{
    Pending().mOpenName = name;
    Pending().mOpenCommand = command;
}

void Scene::RequestAdd(const String& name, const String& command)
{
    auto& adds = Pending().mAdds;
    for (const AddSceneInfo& queued : adds)
        if (queued.mSceneName == name)
            return;
    adds.push_back(AddSceneInfo{name, command});
}

void Scene::RequestRemove(const String& name) { Pending().mRemovals.push_back(name); }

void Scene::ClearPendingRequests()
{
    Pending() = PendingRequests();
    PendingOpens().clear();
}

void Scene::ProcessPendingScenes()
{
    // Agents that scripts destroyed during the last frame go first. Destroy callbacks may close
    // scenes, so the walk takes the list first and skips a scene no longer in it.
    std::vector<Scene*> active;
    for (Scene* scene = GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        active.push_back(scene);
    for (Scene* scene : active)
        if (IsInActiveList(scene))
            scene->DestroyQueuedAgents();

    std::vector<Scene*> opens;
    opens.swap(PendingOpens());
    for (Scene* scene : opens)
        scene->Activate();

    // Opens and adds wait for a script state: their commands and callbacks need one. Each queue
    // is taken before it is worked, so a request made by a command or callback waits for the
    // next frame instead of being lost.
    PendingRequests& pending = Pending();
    if (ScriptManager::GetState()) {
        if (!pending.mOpenName.empty()) {
            const String name = pending.mOpenName;
            const String command = pending.mOpenCommand;
            pending.mOpenName = String();
            pending.mOpenCommand = String();
            ProcessOpen(name, command);
        }
        std::vector<AddSceneInfo> adds;
        adds.swap(pending.mAdds);
        for (const AddSceneInfo& add : adds)
            ProcessAdd(add);
    }

    std::vector<String> removals;
    removals.swap(pending.mRemovals);
    for (const String& name : removals)
        if (Scene* scene = FindActiveScene(name))
            scene->Deactivate();
}

void Scene::RemoveAllScenes()
{
    ResetDialogUIForward();
    DialogManager::StopAllDialogs();
    Trigger::ClearAll();
    Physics::StopAllMovingAgents(false);
    PendingOpens().clear();
    // A scene whose close is under way further up the stack ends it there; every other one is
    // closed here.
    while (Scene* scene = FirstNotClosing())
        scene->Deactivate();
}

Scene* Scene::GetBottomScene()
{
    for (Scene* scene = GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (!scene->mbHidden)
            return scene;
    return nullptr;
}

String Scene::GetBottomSceneName()
{
    Scene* scene = GetBottomScene();
    return scene ? scene->mName : String();
}

Scene* Scene::FindActiveScene(const String& name)
{
    for (Scene* scene = GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
        if (scene->mName.EqualsNoCase(name))
            return scene;
    return nullptr;
}

bool Scene::IsActiveScene(const String& name) { return FindActiveScene(name) != nullptr; }
