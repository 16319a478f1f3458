#include "render/device/RenderSettings.h"

RenderSettings& RenderSettings::Get()
{
    static RenderSettings settings;
    return settings;
}

void RenderSettings::ResetForTests() { Get() = RenderSettings(); }
