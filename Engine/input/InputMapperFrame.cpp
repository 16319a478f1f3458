// Start-up, shutdown and the per-frame step of the input mappers. No input map is active until
// scripts make them, so a frame polls the devices and the queued raw events reach no mapper.
#include "input/InputMapper.h"
#include "platform/input/OsInput.h"
#include "scene/WeakRef.h"

namespace {
bool sInitialized = false;

WeakRef& HoverAgent()
{
    static WeakRef agent;
    return agent;
}
} // namespace

const WeakRef& InputMapper::GetHoverAgent() { return HoverAgent(); }

void InputMapper::SetHoverAgent(const WeakRef& agent) { HoverAgent() = agent; }

void InputMapper::Initialize()
{
    ClearRawEvents();
    sInitialized = true;
}

void InputMapper::Shutdown()
{
    ClearRawEvents();
    HoverAgent() = WeakRef();
    sInitialized = false;
}

bool InputMapper::IsInitialized() { return sInitialized; }

void InputMapper::Update()
{
    if (!sInitialized)
        return;
    os::GamepadPoll();
    ClearRawEvents();
}
