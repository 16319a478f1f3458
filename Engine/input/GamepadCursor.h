#pragma once
// The cursor as the input system keeps it: the position that the gamepad moves, in client pixels
// (initially 640, 480), and the cursor-enabled flag (initially true) that scripts clear to freeze
// the cursor position the engine reports.
namespace GamepadCursor {

void GetPosition(float* x, float* y);
void SetPosition(float x, float y);

} // namespace GamepadCursor

bool IsCursorEnabled();
void SetCursorEnabled(bool enabled);
