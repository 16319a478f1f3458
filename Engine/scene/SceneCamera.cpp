// The scene's camera: its camera layers, the camera they yield and the script callbacks that hear
// of a change.
#include <new>

#include "core/memory/EngineHeap.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "script/LuaApi.h"
#include "script/ScriptManager.h"

Camera* Scene::GetCamera()
{
    for (CameraLayer* layer = mCameraLayers.GetHead(); layer; layer = LinkedList<CameraLayer>::Next(layer)) {
        if (Camera* camera = layer->GetCamera())
            return camera;
    }
    return nullptr;
}

Scene::CameraLayer* Scene::PushCameraLayer(const String& name, int id)
{
    void* block = EngineHeap::Alloc(sizeof(CameraLayer));
    if (!block)
        return nullptr;
    auto* layer = new (block) CameraLayer(this, name, id);
    mCameraLayers.AddHead(layer);
    return layer;
}

void Scene::RemoveCameraLayer(const String& name, int id)
{
    CameraLayer* layer = mCameraLayers.GetHead();
    while (layer && !(layer->mId == id && layer->mName == name))
        layer = LinkedList<CameraLayer>::Next(layer);
    if (!layer)
        return;
    Camera* camera = layer->GetCamera();
    const bool wasCurrent = camera && GetCamera() == camera;
    mCameraLayers.Remove(layer);
    layer->~CameraLayer();
    EngineHeap::Free(layer);
    if (wasCurrent)
        CallCameraChangeCallbacks();
    // The next frame would show the scene through a camera chosen in the middle of a change.
    GetSceneServices().RaiseRenderDelay(1);
}

Scene::CameraLayer* Scene::GetBaseCameraLayer() { return mCameraLayers.GetTail(); }

Scene::CameraLayer* Scene::GetCurrentCameraLayer() { return mCameraLayers.GetHead(); }

void Scene::DeleteCameraLayers() { mCameraLayers.FreeAll(); }

void Scene::PushCamera(Camera* camera)
{
    if (CameraLayer* layer = GetBaseCameraLayer())
        layer->PushCamera(camera);
}

void Scene::RemoveCamera(Camera* camera)
{
    if (CameraLayer* layer = GetBaseCameraLayer())
        layer->RemoveCamera(camera);
}

void Scene::SetCamera(Camera* camera)
{
    if (CameraLayer* layer = GetBaseCameraLayer())
        layer->SetCamera(camera);
}

void Scene::SetActiveCamera(const String& value)
{
    // "Layer:Agent" names both; a value without colon names a layer and an agent alike.
    const size_t colon = value.find(':');
    const String layerName = colon == String::npos ? value : String(value.substr(0, colon));
    const String agentName = colon == String::npos ? value : String(value.substr(colon + 1));
    if (layerName.empty())
        return;
    CameraLayer* base = GetBaseCameraLayer();
    for (CameraLayer* layer : mCameraLayers.Walk()) {
        // Emptying never reaches the base layer: the scene keeps its own camera.
        if (agentName.empty() && layer == base)
            continue;
        if (layer->mName == layerName)
            layer->SetCameraAgent(agentName);
    }
}

void Scene::CallCameraChangeCallbacks()
{
    lua_State* L = ScriptManager::GetState();
    if (!L || mCameraChangeCallbacks.IsEmpty())
        return;
    Camera* camera = GetCamera();
    const Ptr<Agent> agent = camera ? camera->GetAgent() : Ptr<Agent>();
    if (!agent)
        return;
    const String agentName = agent->mName;
    // Names are only looked up as globals and called when they hold a function, never run as
    // text. A callback may add names; each is read afresh.
    for (int32_t i = 0; i < mCameraChangeCallbacks.GetSize(); ++i) {
        const String name = mCameraChangeCallbacks[i];
        if (name.empty())
            continue;
        const int top = lua_gettop(L);
        int index = 0;
        if (ScriptManager::PushFunction(L, name, &index)) {
            lua_pushlstring(L, agentName.c_str(), agentName.size());
            ScriptManager::PCall(L, index);
        }
        lua_settop(L, top);
    }
}
