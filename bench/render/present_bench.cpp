// Present of a 1920x1080 full-screen back buffer whose every texel was written, as a drawn
// frame's is, beside a memcpy of the back buffer's bytes (the floor). Present of a cleared back
// buffer, which only fills the desktop with its one colour, is reported beside them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"

namespace {

using namespace os::d3d;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Every texel of the back buffer gets its own colour, as drawing leaves it.
bool DrawFrame()
{
    IDirect3DSurface9* back = nullptr;
    if (FAILED(RenderSettings::Get().mpDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return false;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    const bool ok = SUCCEEDED(back->GetDesc(&desc)) && desc.Width == (UINT)kWidth && desc.Height == (UINT)kHeight &&
                    (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
                    SUCCEEDED(back->LockRect(&locked, nullptr, 0));
    if (ok) {
        for (int y = 0; y < kHeight; ++y) {
            auto* row = static_cast<unsigned char*>(locked.pBits) + (size_t)y * locked.Pitch;
            for (int x = 0; x < kWidth * 4; ++x)
                row[x] = (unsigned char)(x * 7 + y * 13);
        }
        back->UnlockRect();
    }
    back->Release();
    return ok;
}

void Present(benchmark::State& state, bool drawn)
{
    ResetForTests();
    RenderSettings::ResetForTests();
    Machine machine = DefaultMachine();
    machine.displayMode.Width = kWidth;
    machine.displayMode.Height = kHeight;
    SetMachine(machine);
    os::HWND window = os::CreateWindow("present", os::WindowRect{0, 0, kWidth, kHeight}, 0, 0,
                                       [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    render_device::SetWindowedSetting(false);
    // The back buffer takes the window size at start-up (frames 1 and 2 run windowed), the full
    // screen size after: both are the display's.
    RenderSettings::Get().mWindowSize = Vector2((float)kWidth, (float)kHeight);
    RenderSettings::Get().mFullscreenSize = Vector2((float)kWidth, (float)kHeight);
    if (!RenderDevice::CreateDevice(window)) {
        state.SkipWithError("no device");
        return;
    }
    RenderSettings::Get().mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    if (drawn && !DrawFrame())
        state.SkipWithError("the back buffer could not be written");
    RenderDevice::Present();
    for (auto _ : state)
        RenderDevice::Present();
    RenderDevice::Shutdown();
    render_device::SetWindowedSetting(true);
    os::DestroyWindow(window);
    RenderSettings::ResetForTests();
    ResetForTests();
}

void BM_PresentFullScreen1080(benchmark::State& state) { Present(state, true); }
BENCHMARK(BM_PresentFullScreen1080);

void BM_PresentClearedFullScreen1080(benchmark::State& state) { Present(state, false); }
BENCHMARK(BM_PresentClearedFullScreen1080);

void BM_MemcpyBackBuffer1080(benchmark::State& state)
{
    std::vector<unsigned char> from((size_t)kWidth * kHeight * 4, 0x5A), to(from.size());
    std::memcpy(to.data(), from.data(), from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyBackBuffer1080);

} // namespace
