#pragma once
// The gamepad settings that scripts change: the two dead zones that the gamepad polling applies
// to its axes (the first to two axis values, the second to two others) and the limits of the
// cursor that the gamepad moves. They live for the whole run and are not saved. The gamepad
// switch itself is InputMapper::IsJoystickEnabled.

namespace GamepadSettings {

// 9000 / 32767 as a float (bit pattern 0x3E8CA119).
constexpr float kDefaultDeadZone = 0.27466658f;

float GetDeadZone(int index);  // index 0 or 1
// Each value is clamped to [0, 1].
void SetDeadZones(float first, float second);

struct CursorLimits {
    float mLeft = 0.0f;
    float mTop = 0.0f;
    float mRight = 1280.0f;
    float mBottom = 960.0f;
};
const CursorLimits& GetCursorLimits();
void SetCursorLimits(const CursorLimits& limits);

} // namespace GamepadSettings
