// Start-up, shutdown and the per-frame step of the input mappers. No input map is active until
// scripts make them, so a frame only polls the devices.
#include "input/InputMapper.h"
#include "platform/input/OsInput.h"

namespace {
bool sInitialized = false;
}

void InputMapper::Initialize() { sInitialized = true; }
void InputMapper::Shutdown() { sInitialized = false; }
bool InputMapper::IsInitialized() { return sInitialized; }

void InputMapper::Update()
{
    if (sInitialized)
        os::GamepadPoll();
}
