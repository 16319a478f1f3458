#include "input/GamepadSettings.h"

#include <algorithm>

namespace {

float sDeadZones[2] = {GamepadSettings::kDefaultDeadZone, GamepadSettings::kDefaultDeadZone};
GamepadSettings::CursorLimits sCursorLimits;

// NaN counts as 0, so that no comparison with a dead zone misbehaves.
float Clamp01(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

} // namespace

namespace GamepadSettings {

float GetDeadZone(int index) { return index == 1 ? sDeadZones[1] : sDeadZones[0]; }

void SetDeadZones(float first, float second)
{
    sDeadZones[0] = Clamp01(first);
    sDeadZones[1] = Clamp01(second);
}

const CursorLimits& GetCursorLimits() { return sCursorLimits; }

void SetCursorLimits(const CursorLimits& limits) { sCursorLimits = limits; }

} // namespace GamepadSettings
