// Present of a cleared 1920x1080 full-screen back buffer, what every headless frame pays, beside
// a memcpy of the back buffer's bytes (the floor).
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

void BM_PresentFullScreen1080(benchmark::State& state)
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
    if (!RenderDevice::CreateDevice(window)) {
        state.SkipWithError("no device");
        return;
    }
    RenderSettings::Get().mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
    for (auto _ : state)
        RenderDevice::Present();
    RenderDevice::Shutdown();
    render_device::SetWindowedSetting(true);
    os::DestroyWindow(window);
    RenderSettings::ResetForTests();
    ResetForTests();
}
BENCHMARK(BM_PresentFullScreen1080);

void BM_MemcpyBackBuffer1080(benchmark::State& state)
{
    std::vector<unsigned char> from((size_t)kWidth * kHeight * 4, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyBackBuffer1080);

} // namespace
