#pragma once
// A device on a hidden 64 x 32 window, installed in the render settings as the engine's device,
// for tests of the render code below the render device's own set-up. The machine is the default
// one; everything is released and reset when the object goes.
#include "platform/d3d/Direct3D.h"
#include "platform/window/OsWindow.h"

namespace test {

class HeadlessDevice {
public:
    HeadlessDevice();
    ~HeadlessDevice();
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    os::d3d::IDirect3DDevice9* Device() const { return mpDevice; }

private:
    os::HWND mWindow = nullptr;
    os::d3d::IDirect3D9* mpD3D = nullptr;
    os::d3d::IDirect3DDevice9* mpDevice = nullptr;
};

} // namespace test
