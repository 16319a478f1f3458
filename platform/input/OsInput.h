#pragma once
// Gamepad-input stand-in: no gamepad is ever attached. Set-up and polling are written to the
// call journal as "Input." and the call's name; a poll finds no device and no event.
namespace os {

void GamepadInit();
// Answers the number of events read: always 0.
int GamepadPoll();

} // namespace os
