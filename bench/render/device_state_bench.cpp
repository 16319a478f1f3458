// One draw's worth of render-device calls (blend mode, cull mode, two textures, two streams,
// indices, the indexed draw) beside the same device calls made on the device directly (the
// floor). Recording is off, as in a game.
#include <benchmark/benchmark.h>

#include "platform/d3d/D3DDevice.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;

// The device is declared first, so it is built before the textures and buffers that need it and
// destroyed after them.
struct DrawFixture {
    test::HeadlessDevice device;
    K5Texture textures[2];
    K5VertexBuffer streams[2];
    K5IndexBuffer indices;

    DrawFixture()
    {
        textures[0].CreateBlank(4, 4);
        textures[1].CreateBlank(4, 4);
        // Four vertices in two streams of 12 and 8 bytes each, with six indices: enough for the
        // two triangles both benchmarks draw.
        streams[0].Create(4, 12, 0);
        streams[1].Create(4, 8, 0);
        indices.Create(6, D3DFMT_INDEX16);
        device.Device()->BeginScene();
    }
    ~DrawFixture()
    {
        IDirect3DDevice9* d = device.Device();
        d->EndScene();
        // Unbinds everything while the resources still exist, since the members are destroyed
        // after this body ends.
        for (DWORD i = 0; i < 2; ++i) {
            d->SetTexture(i, nullptr);
            d->SetStreamSource(i, nullptr, 0, 0);
        }
        d->SetIndices(nullptr);
    }
};

// Binds the same objects with the same values in each iteration, so after the first pass nothing
// changes between draws.
void BM_DrawThroughRenderDevice(benchmark::State& state)
{
    DrawFixture f;
    for (auto _ : state) {
        RenderDevice::SetBlendMode(RenderDevice::kBlendAlpha);
        RenderDevice::SetCullMode(2);
        RenderDevice::SetTexture(0, &f.textures[0]);
        RenderDevice::SetTexture(1, &f.textures[1]);
        RenderDevice::SetStreamSource(0, &f.streams[0]);
        RenderDevice::SetStreamSource(1, &f.streams[1]);
        RenderDevice::SetIndices(&f.indices);
        RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2);
    }
    RenderDevice::ResetFrameStatistics();
}
BENCHMARK(BM_DrawThroughRenderDevice);

// The textures' device objects are fetched before the loop, which leaves little but device calls
// in the timing.
void BM_DrawOnTheDeviceDirectly(benchmark::State& state)
{
    DrawFixture f;
    IDirect3DDevice9* d = f.device.Device();
    IDirect3DBaseTexture9* t0 = f.textures[0].GetD3DTexture();
    IDirect3DBaseTexture9* t1 = f.textures[1].GetD3DTexture();
    for (auto _ : state) {
        // These five states spell out alpha blending: source * alpha + target * (1 - alpha), with
        // the alpha test off.
        d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // D3DCULL_CW has the value 2, the number the other benchmark passes to SetCullMode.
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        d->SetTexture(0, t0);
        d->SetTexture(1, t1);
        // The strides 12 and 8 must match those the fixture created the buffers with.
        d->SetStreamSource(0, f.streams[0].mpD3DBuffer, 0, 12);
        d->SetStreamSource(1, f.streams[1].mpD3DBuffer, 0, 8);
        d->SetIndices(f.indices.GetD3DBuffer());
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    }
}
BENCHMARK(BM_DrawOnTheDeviceDirectly);

} // namespace
