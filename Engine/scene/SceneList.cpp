// The active-scene list and the per-frame scene steps.
#include <algorithm>
#include <vector>

#include "resources/cache/CacheServices.h"
#include "scene/Scene.h"

namespace {
std::vector<Scene*>& PendingOpens()
{
    static std::vector<Scene*> pending;
    return pending;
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

void Scene::ProcessPendingScenes()
{
    std::vector<Scene*> opens;
    opens.swap(PendingOpens());
    for (Scene* scene : opens)
        scene->Activate();
}

void Scene::RemoveAllScenes()
{
    PendingOpens().clear();
    while (Scene* scene = GetSceneList().GetHead())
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
