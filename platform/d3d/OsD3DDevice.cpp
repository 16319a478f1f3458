/*
 * Keeps one device record for the whole process and turns each frame call into a journal entry.
 * D3DCreateDevice marks the device as existing, D3DReleaseDevice clears that mark, and
 * D3DBeginScene refuses to start without it. Clear, EndScene, Present and the state calls are
 * journalled whether or not a device exists. The test setters change the same record.
 */
#include "platform/d3d/OsD3DDevice.h"

#include "platform/os/OsCallLog.h"

namespace os {

namespace {
struct DeviceState {
    bool mbExists = false;
    bool mbWindowed = true;
    bool mbCreateFails = false;
    bool mbBeginSceneFails = false;
    int mShaderPath = 3;
    int mCreateCount = 0;
};

DeviceState& GetState()
{
    static DeviceState state;
    return state;
}
} // namespace

bool D3DCreateDevice(HWND window, bool windowed)
{
    DeviceState& s = GetState();
    // A refusal comes before any state changes, so a device that already exists survives it with
    // its windowed mode.
    if (s.mbCreateFails || !IsWindow(window)) {
        RecordCall("Device.CreateFailed");
        return false;
    }
    RecordCall(s.mbExists ? "Device.Reset" : "Device.Create");
    // Resets are not counted: create, reset, release, create leaves the count at 2.
    if (!s.mbExists)
        ++s.mCreateCount;
    s.mbExists = true;
    s.mbWindowed = windowed;
    return true;
}

bool D3DDeviceExists() { return GetState().mbExists; }
bool D3DIsWindowed() { return GetState().mbWindowed; }

void D3DReleaseDevice()
{
    if (!GetState().mbExists)
        return;
    RecordCall("Device.Release");
    GetState().mbExists = false;
}

void D3DClear() { RecordCall("Device.Clear"); }

bool D3DBeginScene()
{
    // A refused scene leaves no journal entry.
    if (!GetState().mbExists || GetState().mbBeginSceneFails)
        return false;
    RecordCall("Device.BeginScene");
    return true;
}

void D3DEndScene() { RecordCall("Device.EndScene"); }
void D3DPresent() { RecordCall("Device.Present"); }
void D3DSetRenderTarget(int index) { RecordCall("Device.SetRenderTarget " + std::to_string(index)); }

void D3DSetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RecordCall("Device.SetViewport " + std::to_string(left) + " " + std::to_string(top) + " " +
               std::to_string(right) + " " + std::to_string(bottom));
}

void D3DBeginEvent(const std::string& name) { RecordCall("Device.BeginEvent " + name); }
void D3DEndEvent() { RecordCall("Device.EndEvent"); }

int D3DGetShaderPathCapability() { return GetState().mShaderPath; }

void D3DSetCreateFails(bool fails) { GetState().mbCreateFails = fails; }
void D3DSetBeginSceneFails(bool fails) { GetState().mbBeginSceneFails = fails; }
void D3DSetShaderPathCapability(int path) { GetState().mShaderPath = path; }
int D3DGetCreateCount() { return GetState().mCreateCount; }
// Restores the defaults, shader path 3 and create count 0 included, without journalling a release.
void D3DReset() { GetState() = DeviceState(); }

} // namespace os
