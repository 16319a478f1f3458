#include "render/device/RenderSettings.h"

void RenderSettings::ResetForTests() { Get() = RenderSettings(); }
