/*
 * Keeps the cursor position and the enabled flag as separate file-level state. SetPosition neither
 * clamps its values nor looks at the flag.
 */
#include "input/GamepadCursor.h"

namespace {
float sCursorX = 640.0f;
float sCursorY = 480.0f;
bool sbCursorEnabled = true;
} // namespace

namespace GamepadCursor {

void GetPosition(float* x, float* y)
{
    *x = sCursorX;
    *y = sCursorY;
}

void SetPosition(float x, float y)
{
    sCursorX = x;
    sCursorY = y;
}

} // namespace GamepadCursor

bool IsCursorEnabled() { return sbCursorEnabled; }
void SetCursorEnabled(bool enabled) { sbCursorEnabled = enabled; }
