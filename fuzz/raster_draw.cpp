// Builds one draw from the input and hands it to the software rasteriser through a fresh
// headless device: a small target (X8R8G8B8 or A8R8G8B8) and depth surface, a block of vertex
// bytes in up to three streams with their own strides, indices, a declaration of the supported
// types (or an FVF), render, stage and sampler states taken modulo their tables (some raw),
// transforms and constants from raw floats, one small texture of a format with memory, and
// optionally a vertex and a pixel program. The rasteriser must read and write only the
// packet's memory, whatever the draw says.
//
// Layout, read in order (bytes past the end read 0): the header (target size and format,
// primitive type and draw form, counts, range, base vertex, block lengths), the vertex block,
// the three streams' strides and offsets, the FVF or declaration, the index block, the texture
// and its levels' bytes, the states, transforms and constants, the viewport and the clear colour.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/raster/Raster.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

// Reads bytes in order; past the end everything reads 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    uint16_t Word()
    {
        const uint16_t lo = Byte();
        return (uint16_t)(lo | (Byte() << 8));
    }
    uint32_t Long()
    {
        const uint32_t lo = Word();
        return lo | ((uint32_t)Word() << 16);
    }
    float Float()
    {
        const uint32_t bits = Long();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::vector<uint8_t> Block(size_t length)
    {
        const size_t n = mAt < mSize ? std::min(length, mSize - mAt) : 0;
        std::vector<uint8_t> block(mData + mAt, mData + mAt + n);
        mAt += n;
        return block;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// Programs the fuzzer may bind: they read their inputs, constants and samplers and write every
// output, so that whatever the streams hold reaches the pixels.
void FuzzVertex(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = {r.v[0].x * r.C(0).x + r.C(1).x, r.v[0].y * r.C(0).y + r.C(1).y, r.v[0].z, r.v[0].w + r.C(2).w};
    r.oD[0] = r.v[1];
    // A relative read: any register number, inside the file or not.
    const float at = r.v[2].x;
    r.oD[1] = r.C(at > -1000.0f && at < 1000.0f ? (int64_t)at : 0);
    for (int i = 0; i < 8; ++i)
        r.oT[i] = {r.v[2].x * (float)i, r.v[2].y, r.v[1].z, r.v[1].w};
}

void FuzzPixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    D3DXVECTOR4 coords[4], a[4], b[4];
    for (int i = 0; i < 4; ++i)
        coords[i] = r.pixels[i].t[0];
    r.Sample(0, coords, a);
    // Any sampler number, inside s0-s15 or not.
    const float s = r.C(0).x;
    r.Sample(s >= 0.0f && s < 64.0f ? (os::d3d::UINT)s : 0, coords, b);
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = {a[i].x + r.pixels[i].v[0].x, b[i].y * r.pixels[i].v[1].y, a[i].z, r.C(1).w + b[i].w};
}

const ShaderProgram* Registered(bool pixel)
{
    static const ShaderProgram* programs[2] = {};
    if (!programs[0]) {
        ShaderProgramDesc vs;
        vs.name = "FuzzRasterVertex";
        vs.inputs = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_TEXCOORD, 0}};
        vs.vertexFunction = FuzzVertex;
        programs[0] = RegisterShaderProgram(vs);
        ShaderProgramDesc ps;
        ps.name = "FuzzRasterPixel";
        ps.kind = ShaderKind::Pixel;
        ps.profile = "ps_2_0";
        ps.pixelFunction = FuzzPixel;
        programs[1] = RegisterShaderProgram(ps);
    }
    return programs[pixel ? 1 : 0];
}

const D3DFORMAT kTextureFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5,
                                     D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_L8,       D3DFMT_A8L8,
                                     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_DXT1,
                                     D3DFMT_DXT3,     D3DFMT_DXT5,     D3DFMT_R8G8B8,   D3DFMT_X8B8G8R8};
const uint8_t kUsages[] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_NORMAL,
                           D3DDECLUSAGE_BLENDWEIGHT};
const D3DRENDERSTATETYPE kBlendStates[] = {D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static os::raster::Rasteriser raster;
    static bool once = [] {
        Machine machine = DefaultMachine();
        for (D3DFORMAT f : kTextureFormats)
            machine.textureFormats.insert(f);
        SetMachine(machine);
        return true;
    }();
    (void)once;
    Input in(data, size);

    // Header.
    const uint8_t targetSize = in.Byte();
    const uint32_t width = 1 + targetSize % 16, height = 1 + (targetSize / 16) % 16;
    const bool alphaTarget = in.Byte() & 1;
    const uint8_t shape = in.Byte();
    const D3DPRIMITIVETYPE type = (D3DPRIMITIVETYPE)(1 + shape % 6);
    const bool indexed = shape & 0x10, upDraw = shape & 0x20, fvfInput = shape & 0x40, depth = !(shape & 0x80);
    const UINT primitives = in.Byte() % 64 + 1;
    const uint32_t rangeWord = in.Long();
    const int32_t baseVertex = (int32_t)in.Long();
    const UINT minIndex = in.Word(), startIndex = in.Byte(), startVertex = in.Word();
    const bool index32 = in.Byte() & 1;
    const uint8_t programs = in.Byte();
    const size_t vertexBytes = in.Word() % 2048, indexBytes = in.Word() % 512;
    const uint8_t textureShape = in.Byte();

    // A device of its own for each input: states start from the defaults.
    static os::HWND window = os::CreateWindow("fuzz raster", os::WindowRect{0, 0, 16, 16}, 0, 0,
                                              [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    static IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = alphaTarget ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = depth;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device) != D3D_OK)
        return 0;
    SetDrawSink(&raster);

    // Vertex streams: up to three over one block, each with its own offset and stride.
    std::vector<uint8_t> vertices = in.Block(vertexBytes);
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (!vertices.empty() && device->CreateVertexBuffer((UINT)vertices.size(), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr) == D3D_OK) {
        void* p;
        buffer->Lock(0, 0, &p, 0);
        std::memcpy(p, vertices.data(), vertices.size());
        buffer->Unlock();
    }
    UINT strides[3];
    for (int s = 0; s < 3; ++s) {
        const uint8_t flags = in.Byte();
        strides[s] = (flags & 0x80) ? in.Long() : in.Byte();
        const UINT offset = in.Byte();
        if (buffer && !(flags & 0x40))
            device->SetStreamSource(s, buffer, offset, strides[s]);
    }
    // Declaration or FVF.
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (fvfInput) {
        const uint8_t f = in.Byte();
        DWORD fvf = D3DFVF_XYZ;
        if (f & 1)
            fvf |= D3DFVF_DIFFUSE;
        if (f & 2)
            fvf |= D3DFVF_SPECULAR;
        fvf |= ((DWORD)(f >> 2) % 9) << D3DFVF_TEXCOUNT_SHIFT;
        if (f & 0x80)
            fvf |= D3DFVF_NORMAL;  // refused
        device->SetFVF(fvf);
    } else {
        D3DVERTEXELEMENT9 elements[7];
        const uint32_t count = in.Byte() % 7;
        for (uint32_t i = 0; i < count; ++i) {
            elements[i].Stream = in.Byte() % 4;
            elements[i].Offset = in.Byte() % 64;
            elements[i].Type = in.Byte() % 8;  // FLOAT1-4, D3DCOLOR, and three refused types
            elements[i].Method = 0;
            elements[i].Usage = kUsages[in.Byte() % sizeof kUsages];
            elements[i].UsageIndex = in.Byte() % 3;
        }
        elements[count] = D3DDECL_END();
        if (device->CreateVertexDeclaration(elements, &declaration) == D3D_OK)
            device->SetVertexDeclaration(declaration);
    }
    // Indices.
    std::vector<uint8_t> indices = in.Block(indexBytes);
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    if (indices.size() >= 4 &&
        device->CreateIndexBuffer((UINT)indices.size() & ~3u, 0, index32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                  D3DPOOL_MANAGED, &indexBuffer, nullptr) == D3D_OK) {
        void* p;
        indexBuffer->Lock(0, 0, &p, 0);
        std::memcpy(p, indices.data(), indices.size() & ~3u);
        indexBuffer->Unlock();
        device->SetIndices(indexBuffer);
    }
    // One texture on stages 0 and 1.
    IDirect3DTexture9* texture = nullptr;
    if (textureShape & 0x80) {
        const D3DFORMAT format = kTextureFormats[textureShape % 16];
        const uint32_t side = 1 + (textureShape >> 4) % 8;
        const uint32_t levels = in.Byte() % 5;
        if (device->CreateTexture(side, 1 + in.Byte() % 8, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr) == D3D_OK) {
            for (uint32_t l = 0; l < texture->GetLevelCount(); ++l) {
                D3DSURFACE_DESC desc;
                texture->GetLevelDesc(l, &desc);
                D3DLOCKED_RECT locked;
                texture->LockRect(l, &locked, nullptr, 0);
                const std::vector<uint8_t> bytes = in.Block(ImageBytes(format, desc.Width, desc.Height));
                if (!bytes.empty())
                    std::memcpy(locked.pBits, bytes.data(), bytes.size());
                texture->UnlockRect(l);
            }
            device->SetTexture(0, texture);
            device->SetTexture(1, texture);
        }
    }

    // States: each from its table, a few raw.
    const uint8_t s0 = in.Byte(), s1 = in.Byte(), s2 = in.Byte(), s3 = in.Byte();
    device->SetRenderState(D3DRS_CULLMODE, 1 + s0 % 3);
    device->SetRenderState(D3DRS_ZENABLE, s0 & 4 ? 1 : 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, s0 & 8 ? 1 : 0);
    device->SetRenderState(D3DRS_ZFUNC, 1 + (s0 >> 4) % 8);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, s1 & 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, 1 + (s1 >> 1) % 8);
    device->SetRenderState(D3DRS_ALPHAREF, in.Byte());
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, (s1 >> 4) & 1);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, (s1 >> 5) & 1);
    device->SetRenderState(D3DRS_BLENDOP, 1 + s2 % 5);
    device->SetRenderState(D3DRS_BLENDOPALPHA, 1 + (s2 >> 3) % 5);
    for (D3DRENDERSTATETYPE state : kBlendStates)
        device->SetRenderState(state, 1 + in.Byte() % 15);
    device->SetRenderState(D3DRS_BLENDFACTOR, in.Long());
    device->SetRenderState(D3DRS_TEXTUREFACTOR, in.Long());
    device->SetRenderState(D3DRS_COLORWRITEENABLE, s3 % 16);
    device->SetRenderState(D3DRS_SHADEMODE, 1 + (s3 >> 4) % 2);
    device->SetRenderState(D3DRS_SPECULARENABLE, (s3 >> 5) & 1);
    device->SetRenderState(D3DRS_LIGHTING, (s3 >> 6) & 1);
    device->SetRenderState(D3DRS_DEPTHBIAS, in.Long());
    for (DWORD stage = 0; stage < 3; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_COLOROP, 1 + in.Byte() % 26);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, 1 + in.Byte() % 26);
        for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0,
                                             D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2}) {
            const uint8_t a = in.Byte();
            device->SetTextureStageState(stage, arg, (a % 7) | (a & 0x30));
        }
        device->SetTextureStageState(stage, D3DTSS_RESULTARG, in.Byte() & 1 ? D3DTA_TEMP : D3DTA_CURRENT);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, in.Byte() % 8);
        for (D3DTEXTURESTAGESTATETYPE raw : {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                             D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET})
            device->SetTextureStageState(stage, raw, in.Long());
        device->SetSamplerState(stage, D3DSAMP_ADDRESSU, 1 + in.Byte() % 5);
        device->SetSamplerState(stage, D3DSAMP_ADDRESSV, 1 + in.Byte() % 5);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, in.Byte() % 4);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, in.Byte() % 4);
        device->SetSamplerState(stage, D3DSAMP_MIPFILTER, in.Byte() % 3);
        device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, in.Long());
        device->SetSamplerState(stage, D3DSAMP_MAXMIPLEVEL, in.Byte() % 6);
        device->SetSamplerState(stage, D3DSAMP_BORDERCOLOR, in.Long());
    }
    // Transforms and constants: raw floats, NaN and infinity included.
    D3DMATRIX world, view, projection;
    for (int i = 0; i < 4; ++i)
        world.m[i][i] = view.m[i][i] = projection.m[i][i] = 1.0f;
    const uint8_t raw = in.Byte();
    for (int i = 0; i < 16; ++i)
        if (raw & 1)
            world.m[i / 4][i % 4] = in.Float();
    for (int i = 0; i < 16; ++i)
        if (raw & 2)
            projection.m[i / 4][i % 4] = in.Float();
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    float constants[4][4];
    for (auto& c : constants)
        for (float& f : c)
            f = in.Float();
    device->SetVertexShaderConstantF(0, constants[0], 4);
    device->SetPixelShaderConstantF(0, constants[0], 4);
    // A viewport inside the target.
    const uint8_t v0 = in.Byte(), v1 = in.Byte();
    D3DVIEWPORT9 viewport{(DWORD)(v0 % width), (DWORD)(v1 % height), 0, 0, in.Float(), in.Float()};
    viewport.Width = 1 + (v0 >> 4) % (width - viewport.X);
    viewport.Height = 1 + (v1 >> 4) % (height - viewport.Y);
    device->SetViewport(&viewport);
    // Programs.
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    if (programs & 1 && device->CreateVertexShader(Registered(false)->code.data(), &vs) == D3D_OK)
        device->SetVertexShader(vs);
    if (programs & 2 && device->CreatePixelShader(Registered(true)->code.data(), &ps) == D3D_OK)
        device->SetPixelShader(ps);

    // The draw.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | (depth ? D3DCLEAR_ZBUFFER : 0), in.Long(), 0.75f, 0);
    device->BeginScene();
    // DrawPrimitiveUP takes the caller's word for its bytes: only a block that holds them.
    const uint64_t upVertices = type == D3DPT_POINTLIST ? primitives
                                : type == D3DPT_LINELIST ? 2ull * primitives
                                : type == D3DPT_LINESTRIP ? primitives + 1ull
                                : type == D3DPT_TRIANGLELIST ? 3ull * primitives
                                                             : primitives + 2ull;
    if (upDraw && strides[0] && upVertices * strides[0] <= vertices.size())
        device->DrawPrimitiveUP(type, primitives, vertices.data(), strides[0]);
    else if (indexed)
        device->DrawIndexedPrimitive(type, baseVertex, minIndex, rangeWord % 4 == 0 ? rangeWord : rangeWord % 4096,
                                     startIndex, primitives);
    else
        device->DrawPrimitive(type, startVertex, primitives);
    device->EndScene();

    SetDrawSink(nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    if (vs)
        vs->Release();
    if (ps)
        ps->Release();
    if (texture)
        texture->Release();
    if (indexBuffer)
        indexBuffer->Release();
    if (declaration)
        declaration->Release();
    if (buffer)
        buffer->Release();
    device->Release();
    return 0;
}
