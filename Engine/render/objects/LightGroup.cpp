#include "render/objects/LightGroup.h"

void LightGroup::AddLight(LightInstance* light)
{
    if (light && !mLights.Contains(light))
        mLights.Add(light);
}

void LightGroup::RemoveLight(LightInstance* light)
{
    const int32_t index = mLights.IndexOf(light);
    if (index >= 0)
        mLights.RemoveElement(index);
}
