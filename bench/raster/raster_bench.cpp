// The software rasteriser on one core into a 1280 x 720 X8R8G8B8 back buffer, beside a plain
// span fill (the floor): a loop writing one colour word into every pixel, row by row, in the
// same run. Figures: a flat-colour full-screen quad, the same with depth test and write, a
// bilinear, mip-mapped, depth-tested full-screen quad, 200 000 flat triangles of about 8 pixels,
// a full-screen copy through the engine's copy program, 10 000 textured triangles through the
// "Simple" vertex program covering the target twice, and the glow and depth-of-field passes of the
// post-effect chain. Each reports its pixels (and triangles) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/raster/Raster.h"
#include "render/effects/programs/MeshPrograms.h"
#include "render/effects/programs/ScreenPrograms.h"

namespace {

using namespace os::d3d;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

struct QuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A headless device with the target and a D24S8 depth surface, the rasteriser installed and a
// scene open; identity transforms, no culling, no lighting, stage 0 passing the diffuse colour.
class Target {
public:
    Target()
    {
        ResetForTests();
        mWindow = os::CreateWindow("raster", os::WindowRect{0, 0, (int32_t)kWidth, (int32_t)kHeight}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        mpD3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &mpDevice);
        SetDrawSink(&mRaster);
        mpDevice->SetRenderState(D3DRS_LIGHTING, 0);
        mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mpDevice->SetRenderState(D3DRS_ZENABLE, 0);
        mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        mpDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        mpDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        mpDevice->BeginScene();
    }
    ~Target()
    {
        mpDevice->EndScene();
        SetDrawSink(nullptr);
        mpDevice->Release();
        mpD3D->Release();
        os::DestroyWindow(mWindow);
        ResetForTests();
    }
    IDirect3DDevice9* Device() const { return mpDevice; }
    os::raster::Rasteriser& Raster() { return mRaster; }

    // The whole target in one colour, with coordinates 0..1.
    void Quad(uint32_t colour, float z = 0.5f)
    {
        const QuadVertex v[4] = {{-1, 1, z, colour, 0, 0}, {1, 1, z, colour, 1, 0}, {-1, -1, z, colour, 0, 1},
                                 {1, -1, z, colour, 1, 1}};
        mpDevice->SetFVF(kQuadFvf);
        mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex));
    }

private:
    os::HWND mWindow = nullptr;
    IDirect3D9* mpD3D = nullptr;
    IDirect3DDevice9* mpDevice = nullptr;
    os::raster::Rasteriser mRaster;
};

// A texture of random words at every level.
IDirect3DTexture9* RandomTexture(IDirect3DDevice9* d, uint32_t width, uint32_t height, uint32_t levels, uint32_t seed)
{
    IDirect3DTexture9* texture = nullptr;
    d->CreateTexture(width, height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    std::mt19937 random(seed);
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked;
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        texture->LockRect(level, &locked, nullptr, 0);
        for (uint32_t y = 0; y < desc.Height; ++y)
            for (uint32_t x = 0; x < desc.Width; ++x) {
                const uint32_t t = (uint32_t)random();
                std::memcpy((uint8_t*)locked.pBits + (size_t)y * locked.Pitch + x * 4, &t, 4);
            }
        texture->UnlockRect(level);
    }
    return texture;
}

// A shader object of a registered program.
template <class Shader>
Shader* CreateShader(IDirect3DDevice9* d, const char* name)
{
    const os::d3dx::ShaderProgram* program = os::d3dx::FindShaderProgram(name);
    Shader* shader = nullptr;
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
        d->CreateVertexShader(program->code.data(), &shader);
    else
        d->CreatePixelShader(program->code.data(), &shader);
    return shader;
}

void Rates(benchmark::State& state, uint64_t pixels, uint64_t triangles)
{
    state.counters["pixels/s"] = benchmark::Counter((double)pixels, benchmark::Counter::kIsRate);
    if (triangles)
        state.counters["triangles/s"] = benchmark::Counter((double)triangles, benchmark::Counter::kIsRate);
}

void BM_SpanFill(benchmark::State& state)
{
    std::vector<uint32_t> frame((size_t)kWidth * kHeight);
    uint32_t colour = 0xFF336699u;
    for (auto _ : state) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            uint32_t* row = frame.data() + (size_t)y * kWidth;
            for (uint32_t x = 0; x < kWidth; ++x)
                row[x] = colour;
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        ++colour;
    }
    Rates(state, (uint64_t)state.iterations() * kWidth * kHeight, 0);
}
BENCHMARK(BM_SpanFill);

void FlatQuad(benchmark::State& state, bool depth)
{
    Target target;
    if (depth) {
        target.Device()->SetRenderState(D3DRS_ZENABLE, 1);
        target.Device()->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        target.Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
    uint32_t colour = 0xFF336699u;
    const uint64_t before = target.Raster().PixelsWritten();
    for (auto _ : state)
        target.Quad(colour++);
    Rates(state, target.Raster().PixelsWritten() - before, 0);
}

void BM_FlatQuad(benchmark::State& state) { FlatQuad(state, false); }
BENCHMARK(BM_FlatQuad);

void BM_FlatQuadDepth(benchmark::State& state) { FlatQuad(state, true); }
BENCHMARK(BM_FlatQuadDepth);

// A 1024 x 1024 texture with its mips over the whole target: about 1.4 texels a pixel, level 1
// filtered bilinearly; depth test and write.
void BM_BilinearMipQuadDepth(benchmark::State& state)
{
    Target target;
    IDirect3DDevice9* d = target.Device();
    IDirect3DTexture9* texture = nullptr;
    d->CreateTexture(1024, 1024, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    std::mt19937 random(1);
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked;
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        texture->LockRect(level, &locked, nullptr, 0);
        for (uint32_t y = 0; y < desc.Height; ++y)
            for (uint32_t x = 0; x < desc.Width; ++x) {
                const uint32_t t = (uint32_t)random();
                std::memcpy((uint8_t*)locked.pBits + (size_t)y * locked.Pitch + x * 4, &t, 4);
            }
        texture->UnlockRect(level);
    }
    d->SetTexture(0, texture);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    const uint64_t before = target.Raster().PixelsWritten();
    for (auto _ : state)
        target.Quad(0xFFFFFFFFu);
    Rates(state, target.Raster().PixelsWritten() - before, 0);
    d->SetTexture(0, nullptr);
    texture->Release();
}
BENCHMARK(BM_BilinearMipQuadDepth);

// A 1024 x 1024 texture with its mips on a quad over the whole target that recedes from view
// depth 1 at the bottom to 3 at the top (perspective: the rows of quads, several levels),
// bilinear, depth test and write.
void BM_PerspectiveMipQuadDepth(benchmark::State& state)
{
    Target target;
    IDirect3DDevice9* d = target.Device();
    IDirect3DTexture9* texture = RandomTexture(d, 1024, 1024, 0, 1);
    D3DMATRIX projection = {};
    projection.m[0][0] = projection.m[1][1] = 1.0f;
    projection.m[2][2] = 4.0f / 3.0f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -4.0f / 3.0f;
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetTexture(0, texture);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    const float near = 1.0f, far = 3.0f;
    const QuadVertex v[4] = {{-far, far, far, 0xFFFFFFFFu, 0, 0}, {far, far, far, 0xFFFFFFFFu, 2, 0},
                             {-near, -near, near, 0xFFFFFFFFu, 0, 2}, {near, -near, near, 0xFFFFFFFFu, 2, 2}};
    const uint64_t before = target.Raster().PixelsWritten();
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        d->SetFVF(kQuadFvf);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex));
    }
    Rates(state, target.Raster().PixelsWritten() - before, 0);
    d->SetTexture(0, nullptr);
    texture->Release();
}
BENCHMARK(BM_PerspectiveMipQuadDepth);

// 200 000 right triangles with sides of 4 pixels (8 pixels each), one colour, drawn from a
// vertex buffer over the whole target.
void BM_FlatTriangles200k(benchmark::State& state)
{
    Target target;
    IDirect3DDevice9* d = target.Device();
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    constexpr uint32_t kTriangles = 200000;
    IDirect3DVertexBuffer9* buffer = nullptr;
    d->CreateVertexBuffer(kTriangles * 3 * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
    Vertex* v = nullptr;
    buffer->Lock(0, 0, (void**)&v, 0);
    auto clipX = [](double px) { return (float)(px / kWidth * 2.0 - 1.0); };
    auto clipY = [](double py) { return (float)(1.0 - py / kHeight * 2.0); };
    for (uint32_t i = 0; i < kTriangles; ++i) {
        const uint32_t cell = i % (256 * 144);
        const double x = (cell % 256) * 5.0 + 0.3 + (i / (256 * 144)) * 0.11, y = (cell / 256) * 5.0 + 0.7;
        v[3 * i] = {clipX(x), clipY(y), 0.5f, 0xFF20A040u};
        v[3 * i + 1] = {clipX(x + 4), clipY(y), 0.5f, 0xFF20A040u};
        v[3 * i + 2] = {clipX(x), clipY(y + 4), 0.5f, 0xFF20A040u};
    }
    buffer->Unlock();
    d->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const uint64_t before = target.Raster().PixelsWritten(), trianglesBefore = target.Raster().PrimitivesDrawn();
    for (auto _ : state)
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
    Rates(state, target.Raster().PixelsWritten() - before, target.Raster().PrimitivesDrawn() - trianglesBefore);
    d->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}
BENCHMARK(BM_FlatTriangles200k);

// A copy program that runs a row at a time: through the plain row interface its coordinates are
// gathered into an array and the samples copied into the outputs; through the coordinate row
// interface, which it takes where the rasteriser offers it, the coordinates and outputs already
// lie one pixel after another, so it samples from the one into the other. Beside the engine's
// copy, which samples from the pixels' registers straight into their outputs.
void CopyQuad(const os::d3dx::ShaderProgram&, os::d3dx::PixelQuadRegisters& r)
{
    os::d3dx::D3DXVECTOR4 uv[4], c[4];
    for (int i = 0; i < 4; ++i)
        uv[i] = r.pixels[i].t[0];
    r.Sample(0, uv, c);
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = c[i];
}

void CopyRow(const os::d3dx::ShaderProgram&, os::d3dx::PixelRowRegisters& r)
{
    os::d3dx::D3DXVECTOR4 uv[os::d3dx::kPixelRowLength], c[os::d3dx::kPixelRowLength];
    for (uint32_t i = 0; i < r.count; ++i)
        uv[i] = r.pixels[i].t[0];
    r.Sample(0, uv, c);
    for (uint32_t i = 0; i < r.count; ++i)
        r.pixels[i].oC0 = c[i];
}

void CopyCoordRow(const os::d3dx::ShaderProgram&, os::d3dx::PixelCoordRow& r) { r.Sample(0, r.t, r.oC0); }

const char* RegisterRowCopy()
{
    using namespace os::d3dx;
    ShaderProgramDesc d;
    d.name = "BenchRowCopyPS";
    d.kind = ShaderKind::Pixel;
    d.form = ShaderForm::Hlsl;
    d.entryPoint = "PS_main";
    d.profile = "ps_2_0";
    d.samplers = {{"Sampler_sRendeTargetMap", 0}};
    d.pixelFunction = CopyQuad;
    d.pixelRowFunction = CopyRow;
    d.pixelCoordRowFunction = CopyCoordRow;
    RegisterShaderProgram(d);
    return "BenchRowCopyPS";
}

// The engine's full-screen copy: "FullScreenVS" and "FullScreenCopyPS" (a row at a time) over
// the unit quad, the samplers as the device leaves them (point).
void ProgramCopy(benchmark::State& state, const char* pixelProgram)
{
    using namespace os::d3dx;
    Target target;
    IDirect3DDevice9* d = target.Device();
    RegisterScreenPrograms();
    const ShaderProgram* vsProgram = FindShaderProgram("FullScreenVS");
    const ShaderProgram* psProgram = FindShaderProgram(pixelProgram);
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    d->CreateVertexShader(vsProgram->code.data(), &vs);
    d->CreatePixelShader(psProgram->code.data(), &ps);
    IDirect3DTexture9* texture = nullptr;
    d->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    std::mt19937 random(2);
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
        const uint32_t t = (uint32_t)random();
        std::memcpy((uint8_t*)locked.pBits + (size_t)i * 4, &t, 4);
    }
    texture->UnlockRect(0);
    d->SetTexture(0, texture);
    const float columns[4][4] = {{2, 0, 0, -1}, {0, 2, 0, -1}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
    d->SetVertexShaderConstantF((UINT)vsProgram->RegisterOf("sWorldViewProjectionMatrix"), columns[0], 4);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    d->CreateVertexDeclaration(elements, &declaration);
    d->SetVertexDeclaration(declaration);
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
    struct Corner {
        float x, y, z, u, v;
    };
    const Corner quad[4] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}};
    const uint64_t before = target.Raster().PixelsWritten();
    for (auto _ : state)
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Corner));
    Rates(state, target.Raster().PixelsWritten() - before, 0);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    d->SetTexture(0, nullptr);
    declaration->Release();
    texture->Release();
    vs->Release();
    ps->Release();
}

void BM_ProgramCopy(benchmark::State& state) { ProgramCopy(state, "FullScreenCopyPS"); }
BENCHMARK(BM_ProgramCopy);

// The same copy through the benchmark's row program.
void BM_ProgramCopyRows(benchmark::State& state) { ProgramCopy(state, RegisterRowCopy()); }
BENCHMARK(BM_ProgramCopyRows);

// 10 000 triangles through "SimpleVS" and the texture stages (the texture alone), depth tested
// and written: two layers of 50 x 50 cells of two triangles each over the whole target, the far
// one first, drawn as indexed lists from vertex and index buffers. The projection divides by
// the view depth, which varies from vertex to vertex (the grid stays where it is on the screen),
// so the coordinates are interpolated with perspective; each cell maps a 256 x 256 texture with
// its mips once, filtered bilinearly with the nearest level.
void BM_SimpleTriangles10k(benchmark::State& state)
{
    using namespace os::d3dx;
    Target target;
    IDirect3DDevice9* d = target.Device();
    RegisterMeshPrograms();
    IDirect3DVertexShader9* vs = CreateShader<IDirect3DVertexShader9>(d, "SimpleVS");
    const ShaderProgram* vsProgram = FindShaderProgram("SimpleVS");
    // Clip (x, y, z, w) = (x, y, a z + b, z): depth 0 at view depth 1 and 1 at 10.
    const float a = 10.0f / 9.0f, b = -10.0f / 9.0f;
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, a, b}, {0, 0, 1, 0}};
    d->SetVertexShaderConstantF((UINT)vsProgram->RegisterOf("sWorldViewProjectionMatrix"), rows[0], 4);
    constexpr uint32_t kCells = 50, kSide = kCells + 1, kLayers = 2;
    constexpr uint32_t kVertices = kLayers * kSide * kSide, kTriangles = kLayers * kCells * kCells * 2;
    struct Vertex {
        float x, y, z, u, v;
    };
    IDirect3DVertexBuffer9* vertices = nullptr;
    d->CreateVertexBuffer(kVertices * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vertices, nullptr);
    Vertex* v = nullptr;
    vertices->Lock(0, 0, (void**)&v, 0);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> jitter(0.0f, 1.0f);
    for (uint32_t layer = 0; layer < kLayers; ++layer)
        for (uint32_t j = 0; j < kSide; ++j)
            for (uint32_t i = 0; i < kSide; ++i) {
                const float depth = (layer == 0 ? 4.0f : 2.0f) + jitter(random);
                const float x = (float)i / kCells * 2.0f - 1.0f, y = 1.0f - (float)j / kCells * 2.0f;
                *v++ = {x * depth, y * depth, depth, (float)i, (float)j};
            }
    vertices->Unlock();
    IDirect3DIndexBuffer9* indices = nullptr;
    d->CreateIndexBuffer(kTriangles * 3 * sizeof(uint16_t), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
    uint16_t* index = nullptr;
    indices->Lock(0, 0, (void**)&index, 0);
    for (uint32_t layer = 0; layer < kLayers; ++layer)
        for (uint32_t j = 0; j < kCells; ++j)
            for (uint32_t i = 0; i < kCells; ++i) {
                const uint16_t c = (uint16_t)(layer * kSide * kSide + j * kSide + i);
                const uint16_t quad[6] = {c, (uint16_t)(c + 1), (uint16_t)(c + kSide),
                                          (uint16_t)(c + 1), (uint16_t)(c + kSide + 1), (uint16_t)(c + kSide)};
                std::memcpy(index, quad, sizeof quad);
                index += 6;
            }
    indices->Unlock();
    IDirect3DTexture9* texture = RandomTexture(d, 256, 256, 0, 4);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    d->CreateVertexDeclaration(elements, &declaration);
    d->SetVertexDeclaration(declaration);
    d->SetVertexShader(vs);
    d->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    d->SetIndices(indices);
    d->SetTexture(0, texture);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    const uint64_t before = target.Raster().PixelsWritten(), trianglesBefore = target.Raster().PrimitivesDrawn();
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertices, 0, kTriangles);
    }
    Rates(state, target.Raster().PixelsWritten() - before, target.Raster().PrimitivesDrawn() - trianglesBefore);
    d->SetVertexShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    d->SetTexture(0, nullptr);
    declaration->Release();
    texture->Release();
    indices->Release();
    vertices->Release();
    vs->Release();
}
BENCHMARK(BM_SimpleTriangles10k);

// The pixels of the post-effect chain with glow and depth of field on a 1280 x 720 picture, as
// the chain draws them: the four blur levels (squares of 910, 455, 227 and 113 pixels, each a
// pass along u into a temporary target and one along v into the level), levels 1 and 2 once
// for the glow source and once for the picture, then depth of field into a full-size target and
// glow onto the back buffer. Samplers linear and clamped; no depth surface.
void BM_PostEffectChain(benchmark::State& state)
{
    using namespace os::d3dx;
    Target target;
    IDirect3DDevice9* d = target.Device();
    RegisterScreenPrograms();
    IDirect3DVertexShader9* vs = CreateShader<IDirect3DVertexShader9>(d, "FullScreenVS");
    const ShaderProgram* vsProgram = FindShaderProgram("FullScreenVS");
    const float columns[4][4] = {{2, 0, 0, -1}, {0, 2, 0, -1}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
    d->SetVertexShaderConstantF((UINT)vsProgram->RegisterOf("sWorldViewProjectionMatrix"), columns[0], 4);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    d->CreateVertexDeclaration(elements, &declaration);
    d->SetVertexDeclaration(declaration);
    d->SetVertexShader(vs);
    for (DWORD s = 0; s < 3; ++s) {
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* depth = nullptr;
    d->GetRenderTarget(0, &backBuffer);
    d->GetDepthStencilSurface(&depth);
    d->SetDepthStencilSurface(nullptr);
    // The picture (its alpha the depth-of-field factor) and the glow source.
    IDirect3DTexture9* picture = RandomTexture(d, kWidth, kHeight, 1, 5);
    IDirect3DTexture9* glowSource = RandomTexture(d, kWidth, kHeight, 1, 6);
    auto renderTarget = [&](uint32_t width, uint32_t height) {
        IDirect3DTexture9* texture = nullptr;
        d->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                         nullptr);
        return texture;
    };
    constexpr uint32_t kBlurSizes[4] = {910, 455, 227, 113};
    IDirect3DTexture9* blur[2][4] = {};
    IDirect3DTexture9* temp[4] = {};
    for (int level = 0; level < 4; ++level) {
        temp[level] = renderTarget(kBlurSizes[level], kBlurSizes[level]);
        for (int chain = 0; chain < 2; ++chain)
            blur[chain][level] = level < 2 || chain == 0 ? renderTarget(kBlurSizes[level], kBlurSizes[level]) : nullptr;
    }
    IDirect3DTexture9* sharpened = renderTarget(kWidth, kHeight);
    const char* const kBlurU[4] = {"FullScreenBlurUPS_X1", "FullScreenBlurUPS_X2", "FullScreenBlurUPS_X3",
                                   "FullScreenBlurUPS_X4"};
    IDirect3DPixelShader9* blurU[4];
    for (int level = 0; level < 4; ++level)
        blurU[level] = CreateShader<IDirect3DPixelShader9>(d, kBlurU[level]);
    IDirect3DPixelShader9* blurV = CreateShader<IDirect3DPixelShader9>(d, "FullScreenBlurVPS");
    IDirect3DPixelShader9* depthOfField = CreateShader<IDirect3DPixelShader9>(d, "FullScreenDepthOfFieldPS");
    IDirect3DPixelShader9* glow = CreateShader<IDirect3DPixelShader9>(d, "FullScreenGlowPS");
    const int deltaU = FindShaderProgram(kBlurU[0])->RegisterOf("sDeltaU");
    const int deltaV = FindShaderProgram("FullScreenBlurVPS")->RegisterOf("sDeltaV");
    struct Corner {
        float x, y, z, u, v;
    };
    const Corner quad[4] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}};
    auto pass = [&](IDirect3DTexture9* into, IDirect3DPixelShader9* program,
                    std::initializer_list<IDirect3DTexture9*> inputs) {
        if (into) {
            IDirect3DSurface9* surface = nullptr;
            into->GetSurfaceLevel(0, &surface);
            d->SetRenderTarget(0, surface);
            surface->Release();
        } else {
            d->SetRenderTarget(0, backBuffer);
        }
        DWORD stage = 0;
        for (IDirect3DTexture9* input : inputs)
            d->SetTexture(stage++, input);
        d->SetPixelShader(program);
        d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Corner));
        for (DWORD s = 0; s < stage; ++s)
            d->SetTexture(s, nullptr);
    };
    const uint64_t before = target.Raster().PixelsWritten();
    for (auto _ : state) {
        for (int chain = 0; chain < 2; ++chain) {
            IDirect3DTexture9* source = chain == 0 ? glowSource : picture;
            for (int level = 0; level < 4 && blur[chain][level]; ++level) {
                const float step[4] = {1.0f / (float)kBlurSizes[level], 0, 0, 0};
                d->SetPixelShaderConstantF((UINT)deltaU, step, 1);
                d->SetPixelShaderConstantF((UINT)deltaV, step, 1);
                pass(temp[level], blurU[level], {level == 0 ? source : blur[chain][level - 1]});
                pass(blur[chain][level], blurV, {temp[level]});
            }
        }
        pass(sharpened, depthOfField, {picture, blur[1][0], blur[1][1]});
        pass(nullptr, glow, {sharpened, blur[0][3]});
    }
    Rates(state, target.Raster().PixelsWritten() - before, 0);
    d->SetRenderTarget(0, backBuffer);
    d->SetDepthStencilSurface(depth);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    for (IDirect3DPixelShader9* ps : {blurU[0], blurU[1], blurU[2], blurU[3], blurV, depthOfField, glow})
        ps->Release();
    for (IDirect3DTexture9* t : {picture, glowSource, sharpened, temp[0], temp[1], temp[2], temp[3]})
        t->Release();
    for (auto& chain : blur)
        for (IDirect3DTexture9* t : chain)
            if (t)
                t->Release();
    backBuffer->Release();
    depth->Release();
    declaration->Release();
    vs->Release();
}
BENCHMARK(BM_PostEffectChain);

} // namespace
