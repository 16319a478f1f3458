// Start-up, shutdown and the per-frame step of the input mappers. No input map is active until
// scripts make them, so a frame polls the devices and the queued raw events reach no mapper.
#include "input/InputMapper.h"
#include "platform/input/OsInput.h"

namespace {
bool sInitialized = false;
}

void InputMapper::Initialize()
{
    ClearRawEvents();
    sInitialized = true;
}

void InputMapper::Shutdown()
{
    ClearRawEvents();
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
