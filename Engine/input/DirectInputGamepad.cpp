/*
 * Forwards gamepad set-up to the platform layer and keeps no state.
 */
#include "input/DirectInputGamepad.h"

#include "platform/input/OsInput.h"

void DirectInputGamepad::Initialize() { os::GamepadInit(); }
