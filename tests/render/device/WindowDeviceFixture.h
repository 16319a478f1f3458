#pragma once
// A device made by RenderDevice::CreateDevice for a hidden window with a 1024 x 768 client area
// on the default machine, and everything reset when the test ends.
#include <gtest/gtest.h>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"

namespace test {

class WindowDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::d3d::ResetForTests();
        RenderSettings::ResetForTests();
        // Without preferences the window settings decide: a windowed 1024 x 768 back buffer.
        RenderSettings::Get().mbWindowed = true;
        RenderSettings::Get().mWindowSize = Vector2(1024.0f, 768.0f);
        mWindow = os::CreateWindow("device", os::WindowRect{0, 0, 1024, 768}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    }
    void TearDown() override
    {
        os::SetCallLogEnabled(false);
        os::d3d::SetDrawRecording(false);
        RenderDevice::SetLetterBoxActive(false);
        RenderDevice::Shutdown();
        os::DestroyWindow(mWindow);
        RenderSettings::ResetForTests();
        os::d3d::ResetForTests();
    }
    os::d3d::IDirect3DDevice9* Device() const { return RenderSettings::Get().mpDevice; }
    const os::d3d::LiveState& Live() const { return Device()->GetLiveState(); }

    os::HWND mWindow = nullptr;
};

} // namespace test
