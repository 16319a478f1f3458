// The open-scene list and the per-frame scene steps.
#include <algorithm>
#include <vector>

#include "render/device/RenderDevice.h"
#include "resources/cache/CacheServices.h"
#include "scene/Scene.h"

namespace {
std::vector<Scene*>& PendingOpens()
{
    static std::vector<Scene*> pending;
    return pending;
}
} // namespace

Scene::~Scene()
{
    GetSceneList().Remove(this);
    auto& pending = PendingOpens();
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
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
        GetSceneList().AddTail(scene);
}

void Scene::RemoveAllScenes()
{
    PendingOpens().clear();
    while (Scene* scene = GetSceneList().GetHead())
        GetSceneList().Remove(scene);
}

void Scene::PrepareRenderObjects()
{
    const int frame = CacheService::GetFrameNumber();
    if (mPreparedFrame == frame)
        return;
    mPreparedFrame = frame;
}

// The scene holds no render objects yet; the pass is marked for frame debugging tools.
void Scene::Render(int pass, int selection)
{
    if (mbHidden)
        return;
    const std::string name = "Scene::Render " + std::to_string(pass) + " " + std::to_string(selection);
    RenderDevice::BeginEvent(name.c_str());
    RenderDevice::EndEvent();
}
