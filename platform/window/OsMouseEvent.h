#pragma once
// Window stand-in: synthetic mouse input. The platform would press the button on whatever window
// lies under the cursor, another program's included; here a synthetic button event reaches only
// the program's own active window, and only while the cursor lies on it: it is posted there as
// the button message at the cursor's client position. Every event is written into the call
// journal (OsCallLog.h) as "mouse_event 0x<flags>" and counted, also when it reaches no window.
#include <cstdint>

namespace os {

constexpr uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr uint32_t MOUSEEVENTF_LEFTUP = 0x0004;

void MouseEvent(uint32_t flags, int32_t dx, int32_t dy, uint32_t data, uintptr_t extraInfo);
// Events since the process started.
int GetMouseEventCount();

} // namespace os
