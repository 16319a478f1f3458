// The raw event queue that the game window's messages and the gamepad fill, the input-enabled
// flag that gates it, and the gamepad switch.
#include "input/InputMapper.h"

namespace {
// The two flags are independent: switching gamepads off does not stop QueueRawEvent, which looks
// only at mbInputEnabled.
struct RawInputState {
    bool mbInputEnabled = false;
    bool mbJoystickEnabled = true;
    std::vector<InputMapper::RawEvent> mQueue;
};

// Built on the first call, so it is ready however early the first caller runs.
RawInputState& State()
{
    static RawInputState state;
    return state;
}
} // namespace

void InputMapper::QueueRawEvent(int32_t key, int32_t type, float x, float y, Agent* agent, int32_t controller,
                                InputMapper* filter)
{
    RawInputState& s = State();
    // Events arriving while input is off are lost, not held back; those queued earlier stay until
    // ClearRawEvents.
    if (!s.mbInputEnabled)
        return;
    RawEvent event;
    event.mKey = key;
    event.mType = type;
    event.mX = x;
    event.mY = y;
    event.mController = controller;
    event.mpFilter = filter;
    // The queue stores plain pointers and keeps neither the agent nor the filter mapper alive.
    event.mpAgent = agent;
    s.mQueue.push_back(event);
}

void InputMapper::SetInputEnabled(bool enabled) { State().mbInputEnabled = enabled; }
bool InputMapper::IsInputEnabled() { return State().mbInputEnabled; }
// This is the live queue, not a copy: queueing or clearing during a loop over it invalidates the
// iterators.
const std::vector<InputMapper::RawEvent>& InputMapper::GetRawEvents() { return State().mQueue; }
void InputMapper::ClearRawEvents() { State().mQueue.clear(); }

bool InputMapper::IsJoystickEnabled() { return State().mbJoystickEnabled; }
void InputMapper::SetJoystickEnabled(bool enabled) { State().mbJoystickEnabled = enabled; }
