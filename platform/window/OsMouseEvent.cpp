#include "platform/window/OsMouseEvent.h"

#include <atomic>
#include <cstdio>

#include "platform/os/OsCallLog.h"

namespace os {

namespace {
std::atomic<int> sMouseEvents{0};
}

void MouseEvent(uint32_t flags, int32_t, int32_t, uint32_t, uintptr_t)
{
    char text[32];
    std::snprintf(text, sizeof(text), "mouse_event 0x%x", (unsigned)flags);
    RecordCall(text);
    ++sMouseEvents;
}

int GetMouseEventCount() { return sMouseEvents.load(); }

} // namespace os
