// The scene's lights and light groups.
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "scene/Scene.h"

void Scene::AddLight(LightInstance* light)
{
    if (light)
        mLights.AddTail(light);
}

void Scene::RemoveLight(LightInstance* light)
{
    if (!light)
        return;
    mLights.Remove(light);
    // A group that does not exist holds no light: it is not made just to be searched.
    for (const String& name : light->mGroupNames) {
        if (LightGroup* group = GetLightGroup(name, false))
            group->RemoveLight(light);
    }
}

LightGroup* Scene::GetLightGroup(const String& name, bool create)
{
    if (LightGroup** group = mLightGroupsByName.Find(name))
        return *group;
    return create ? CreateLightGroup(name) : nullptr;
}

LightGroup* Scene::CreateLightGroup(const String& name)
{
    auto* group = new LightGroup;
    group->mName = name;
    mLightGroups.AddTail(group);
    mLightGroupsByName.emplace(name, group);
    return group;
}

void Scene::DeleteLightGroups()
{
    mLightGroupsByName.clear();
    mLightGroups.DeleteAll();
}
