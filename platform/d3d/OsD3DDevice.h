#pragma once
// 3D-device stand-in: one headless device for the game window. It draws nothing; every call is
// written to the call journal (platform/os/OsCallLog.h) as "Device." and the call's name, so
// that tests can check what a frame asked of the device and in what order. Tests can make
// device creation and BeginScene fail and set the shader path the hardware offers.
#include <cstdint>
#include <string>

#include "platform/window/OsWindow.h"

namespace os {

// Creates the device for the window, or resets it when it exists; false when creation is
// refused (a test's setting).
bool D3DCreateDevice(HWND window, bool windowed);
bool D3DDeviceExists();
bool D3DIsWindowed();
void D3DReleaseDevice();

void D3DClear();
bool D3DBeginScene();
void D3DEndScene();
void D3DPresent();
void D3DSetRenderTarget(int index);
void D3DSetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Named markers around a group of draws (the device's debugging events).
void D3DBeginEvent(const std::string& name);
void D3DEndEvent();

// The highest shader path the hardware supports (3 unless a test says otherwise).
int D3DGetShaderPathCapability();

// Tests.
void D3DSetCreateFails(bool fails);
void D3DSetBeginSceneFails(bool fails);
void D3DSetShaderPathCapability(int path);
int D3DGetCreateCount();
void D3DReset();

} // namespace os
