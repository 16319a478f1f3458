// Showing a presented 1280 x 720 X8R8G8B8 frame in the window (the present sink alone: events
// polled, the back buffer copied into the window and the window updated on the display), beside
// a memcpy of the frame's bytes (the floor). Both in wall time: the display server's share of the
// showing happens in its own process. Needs an X display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3d/Direct3D.h"
#include "platform/display/Display.h"
#include "platform/window/OsWindow.h"

namespace {

using namespace os::d3d;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

os::HWND sWindow = nullptr;
os::HWND GameWindow() { return sWindow; }

void BM_ShowFrame1280x720(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display (run under xvfb-run)");
        return;
    }
    ResetForTests();
    os::ResetWindowSystem();
    os::SetDesktopSize(1280, 800);
    sWindow = os::CreateWindow("Show frame", os::WindowRect{0, 0, (int32_t)kWidth, (int32_t)kHeight}, 0, 0,
                               [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    IDirect3DDevice9* device = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, sWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    os::display::DisplaySink* sink = os::display::Install(&GameWindow);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DLOCKED_RECT locked;
    if (!sink || !back || back->LockRect(&locked, nullptr, 0) != D3D_OK) {
        state.SkipWithError("no window");
    } else {
        // A picture that differs from texel to texel.
        auto* bits = static_cast<uint8_t*>(locked.pBits);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t texel = (x * 0x010203u) ^ (y * 0x030201u);
                std::memcpy(bits + (size_t)y * locked.Pitch + x * 4, &texel, 4);
            }
        back->UnlockRect();
        const SurfaceView view{bits, (uint64_t)locked.Pitch, kWidth, kHeight, D3DFMT_X8R8G8B8,
                               (uint64_t)locked.Pitch * kHeight};
        sink->Present(view);  // opens the window
        for (auto _ : state)
            sink->Present(view);
        state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 4);
        if (sink->FramesShown() < (uint64_t)state.iterations())
            state.SkipWithError("frames were not shown");
    }
    if (back)
        back->Release();
    os::display::Uninstall();
    device->Release();
    d3d->Release();
    os::DestroyWindow(sWindow);
    sWindow = nullptr;
}
BENCHMARK(BM_ShowFrame1280x720)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame1280x720(benchmark::State& state)
{
    std::vector<uint8_t> from((size_t)kWidth * kHeight * 4, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)from.size());
}
BENCHMARK(BM_MemcpyFrame1280x720)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
