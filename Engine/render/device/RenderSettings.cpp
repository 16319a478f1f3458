/*
 * Restores the settings record and replaces a size whole when either side has no int value.
 */
#include "render/device/RenderSettings.h"

#include "core/math/CheckedConversion.h"

void RenderSettings::ResetForTests() { Get() = RenderSettings(); }

Vector2 RenderSettings::CheckedSize(const Vector2& size, const Vector2& fallback)
{
    return IsInInt32Range(size.x) && IsInInt32Range(size.y) ? size : fallback;
}
