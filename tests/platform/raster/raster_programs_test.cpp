// Programs on the rasteriser: a vertex and a pixel program the test registers, and the
// engine's full-screen copy program over a 1280 x 720 target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "RasterDraws.h"
#include "RasterWidths.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/raster/RasterInternal.h"
#include "render/effects/programs/ScreenPrograms.h"
#include "support/RasterFixture.h"

namespace {

using namespace raster_test;
using namespace os::d3dx;

// v0 the position, v1 a colour, v2 texture coordinates: oPos = v0 scaled by c0.x about the
// target's centre, oD0 = v1 with its red from c1.x, oT0 = v2.
void TestVertex(const ShaderProgram&, VertexRegisters& r)
{
    const D3DXVECTOR4 scale = r.C(0);
    r.oPos = {r.v[0].x * scale.x, r.v[0].y * scale.x, r.v[0].z, 1.0f};
    r.oD[0] = {r.C(1).x, r.v[1].y, r.v[1].z, r.v[1].w};
    r.oT[0] = r.v[2];
}

// oC0 = (t0.x, t0.y, v0.z, c2.w) plus sampler 0's texel times c3.
void TestPixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    D3DXVECTOR4 coords[4], texel[4];
    for (int i = 0; i < 4; ++i)
        coords[i] = r.pixels[i].t[0];
    r.Sample(0, coords, texel);
    const D3DXVECTOR4 k = r.C(3);
    for (int i = 0; i < 4; ++i) {
        const PixelQuadRegisters::Pixel& p = r.pixels[i];
        r.pixels[i].oC0 = {p.t[0].x + texel[i].x * k.x, p.t[0].y + texel[i].y * k.y, p.v[0].z + texel[i].z * k.z,
                           r.C(2).w};
    }
}

// The same program a row at a time.
void TestPixelRow(const ShaderProgram&, PixelRowRegisters& r)
{
    D3DXVECTOR4 coords[kPixelRowLength], texel[kPixelRowLength];
    for (uint32_t i = 0; i < r.count; ++i)
        coords[i] = r.pixels[i].t[0];
    r.Sample(0, coords, texel);
    const D3DXVECTOR4 k = r.C(3);
    for (uint32_t i = 0; i < r.count; ++i) {
        const PixelQuadRegisters::Pixel& p = r.pixels[i];
        r.pixels[i].oC0 = {p.t[0].x + texel[i].x * k.x, p.t[0].y + texel[i].y * k.y, p.v[0].z + texel[i].z * k.z,
                           r.C(2).w};
    }
}

// oC0 = (1, t0.x, t0.y, 1) only where (7 t0.x + 5 t0.y) truncated is even: elsewhere the
// output is the zero the program starts from.
bool WritesStripe(const D3DXVECTOR4& t) { return (int)(7.0f * t.x + 5.0f * t.y) % 2 == 0; }

void StripePixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    for (PixelQuadRegisters::Pixel& p : r.pixels)
        if (WritesStripe(p.t[0]))
            p.oC0 = {1.0f, p.t[0].x, p.t[0].y, 1.0f};
}

void StripePixelRow(const ShaderProgram&, PixelRowRegisters& r)
{
    for (uint32_t i = 0; i < r.count; ++i)
        if (WritesStripe(r.pixels[i].t[0]))
            r.pixels[i].oC0 = {1.0f, r.pixels[i].t[0].x, r.pixels[i].t[0].y, 1.0f};
}

// Reads t1 alone: oC0 = (t1.x + texel.x c3.x, t1.y + texel.y c3.y, t1.z + t1.w texel.z, c2.w),
// the texel sampler 0's at t1. A quad form, a row form and a coordinate row form.
D3DXVECTOR4 SetOneColour(const D3DXVECTOR4& t, const D3DXVECTOR4& texel, const D3DXVECTOR4& k, float alpha)
{
    return {t.x + texel.x * k.x, t.y + texel.y * k.y, t.z + t.w * texel.z, alpha};
}

void SetOnePixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    D3DXVECTOR4 coords[4], texel[4];
    for (int i = 0; i < 4; ++i)
        coords[i] = r.pixels[i].t[1];
    r.Sample(0, coords, texel);
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = SetOneColour(coords[i], texel[i], r.C(3), r.C(2).w);
}

void SetOneRow(const ShaderProgram&, PixelRowRegisters& r)
{
    D3DXVECTOR4 coords[kPixelRowLength], texel[kPixelRowLength];
    for (uint32_t i = 0; i < r.count; ++i)
        coords[i] = r.pixels[i].t[1];
    r.Sample(0, coords, texel);
    for (uint32_t i = 0; i < r.count; ++i)
        r.pixels[i].oC0 = SetOneColour(coords[i], texel[i], r.C(3), r.C(2).w);
}

uint64_t gCoordRowPixels = 0;

void SetOneCoordRow(const ShaderProgram&, PixelCoordRow& r)
{
    gCoordRowPixels += r.count;
    r.Sample(0, r.t, r.oC0);
    for (uint32_t i = 0; i < r.count; ++i)
        r.oC0[i] = SetOneColour(r.t[i], r.oC0[i], r.C(3), r.C(2).w);
}

// oPos = v0 as it is (w too), oD0 = v1, oT0 = v2.
void PassVertex(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = r.v[0];
    r.oD[0] = r.v[1];
    r.oT[0] = r.v[2];
}

const ShaderProgram* RegisterTestPrograms()
{
    ShaderProgramDesc vs;
    vs.name = "RasterTestVertex";
    vs.inputs = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_TEXCOORD, 0}};
    vs.vertexFunction = TestVertex;
    RegisterShaderProgram(vs);
    ShaderProgramDesc ps;
    ps.name = "RasterTestPixel";
    ps.kind = ShaderKind::Pixel;
    ps.profile = "ps_2_0";
    ps.samplers = {{"Sampler_Test", 0}};
    ps.pixelFunction = TestPixel;
    return RegisterShaderProgram(ps);
}

class RasterPrograms : public test::RasterFixture {
protected:
    template <class Shader>
    Shader* Assemble(const char* text, bool pixel)
    {
        ID3DXBuffer* code = nullptr;
        EXPECT_EQ(D3DXAssembleShader(text, (UINT)std::strlen(text), nullptr, nullptr, 0, &code, nullptr), D3D_OK);
        Shader* shader = nullptr;
        if (!code)
            return nullptr;
        if constexpr (std::is_same_v<Shader, IDirect3DPixelShader9>)
            Device()->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &shader);
        else
            Device()->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &shader);
        code->Release();
        (void)pixel;
        return shader;
    }

    // A clip position, a colour and one coordinate pair, and the declaration of that layout.
    struct PassVertexData {
        float x, y, z, w;
        uint32_t colour;
        float u, v;
    };
    IDirect3DVertexDeclaration9* PassDeclaration()
    {
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        return declaration;
    }

    // A 37 x 23 texture of random bytes with `levels` levels bound to sampler 0 with `filter` and
    // `mip`, and source-alpha blending and a LESSEQUAL depth test switched by `blend` and `depth`.
    IDirect3DTexture9* BindRandomTextureAndStates(std::mt19937& random, DWORD filter, DWORD mip, uint32_t levels,
                                                  bool blend, bool depth)
    {
        auto fill = [&](uint32_t, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w * 4; ++x)
                    bits[y * pitch + x] = (uint8_t)random();
        };
        IDirect3DTexture9* texture = MakeTexture(Device(), 37, 23, D3DFMT_A8R8G8B8, levels, fill);
        Device()->SetTexture(0, texture);
        Device()->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
        Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        Device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        Device()->SetRenderState(D3DRS_ZENABLE, depth);
        Device()->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        return texture;
    }

    // The level quad and the slope triangle drawn through `shader` on a cleared target: its colour
    // words into `pixels`, its depth words into `depths`.
    void DrawLevelAndSlope(IDirect3DPixelShader9* shader, const PassVertexData* level, const PassVertexData* slope,
                           std::vector<uint32_t>& pixels, std::vector<uint32_t>& depths)
    {
        Device()->SetPixelShader(shader);
        Clear(0x11223344u);
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, level, sizeof(PassVertexData));
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, slope, sizeof(PassVertexData));
        pixels = Pixels();
        for (uint32_t y = 0; y < mHeight; ++y)
            for (uint32_t x = 0; x < mWidth; ++x)
                depths.push_back(DepthWord(x, y));
    }
};

// The row forms of programs, run once per width and target format (RasterWidths.h): the quad
// forms drawn in the narrow instructions, the row forms in the width under test.
using RasterProgramRows = EachWidth<RasterPrograms, WidthAndTarget>;
INSTANTIATE_TEST_SUITE_P(Widths, RasterProgramRows, kEveryWidthAndTarget, WidthNames());

TEST_F(RasterPrograms, ATestRegisteredVertexAndPixelProgram)
{
    MakeDevice(16, 16, D3DFMT_A8R8G8B8);
    PlainStates(Device());
    RegisterTestPrograms();
    IDirect3DVertexShader9* vs = Assemble<IDirect3DVertexShader9>("vs.1.1\nprogram RasterTestVertex\n", false);
    IDirect3DPixelShader9* ps = Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestPixel\n", true);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    // Streams: positions (stream 0), colours (stream 1), coordinates (stream 2).
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {2, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // A quad at half the target's size (c0.x 2 makes it whole).
    const float positions[4][3] = {{-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
    const uint32_t colours[4] = {0xFF204060u, 0xFF204060u, 0xFF204060u, 0xFF204060u};
    const float coords[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    IDirect3DVertexBuffer9* buffers[3] = {};
    const void* data[3] = {positions, colours, coords};
    const UINT sizes[3] = {sizeof positions, sizeof colours, sizeof coords}, strides[3] = {12, 4, 8};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Device()->CreateVertexBuffer(sizes[i], 0, 0, D3DPOOL_MANAGED, &buffers[i], nullptr), D3D_OK);
        void* p;
        buffers[i]->Lock(0, 0, &p, 0);
        std::memcpy(p, data[i], sizes[i]);
        buffers[i]->Unlock();
        Device()->SetStreamSource(i, buffers[i], 0, strides[i]);
    }
    const uint32_t texel = 0xFF8040C0u;
    IDirect3DTexture9* texture = MakeTexture(Device(), 2, 2, D3DFMT_A8R8G8B8, 1,
                                             [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t pitch) {
                                                 for (int i = 0; i < 2; ++i) {
                                                     std::memcpy(bits + i * pitch, &texel, 4);
                                                     std::memcpy(bits + i * pitch + 4, &texel, 4);
                                                 }
                                             });
    Device()->SetTexture(0, texture);
    const float vc[2][4] = {{2.0f, 0, 0, 0}, {0.75f, 0, 0, 0}};
    const float pc[2][4] = {{0, 0, 0, 0.5f}, {0.25f, 0.5f, 1.0f, 0}};
    Device()->SetVertexShaderConstantF(0, vc[0], 2);
    Device()->SetPixelShaderConstantF(2, pc[0], 2);
    Device()->SetVertexDeclaration(declaration);
    Device()->SetVertexShader(vs);
    Device()->SetPixelShader(ps);
    // Lighting on does not matter with a vertex program.
    Device()->SetRenderState(D3DRS_LIGHTING, 1);
    Clear(0);
    ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    const float tr = 0x80 / 255.0f, tg = 0x40 / 255.0f, tb = 0xC0 / 255.0f, vb = 0x60 / 255.0f;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const float u = (x + 0.5f) / 16.0f, v = (y + 0.5f) / 16.0f;
            const uint32_t expected = WrittenByte(vb + tb * 1.0f) | WrittenByte(v + tg * 0.5f) << 8 |
                                      WrittenByte(u + tr * 0.25f) << 16 | WrittenByte(0.5f) << 24;
            ASSERT_EQ(Pixel(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(Counts()[os::raster::Check::Lighting], 0u);
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    Device()->SetVertexDeclaration(nullptr);
    Device()->SetTexture(0, nullptr);
    for (int i = 0; i < 3; ++i) {
        Device()->SetStreamSource(i, nullptr, 0, 0);
        buffers[i]->Release();
    }
    texture->Release();
    declaration->Release();
    vs->Release();
    ps->Release();
}

// A program with a row function runs a row at a time where no sample needs its neighbours; the
// same draws through its quad form (the program registered without the row function) give the
// same colour and depth words: point and linear samples leaving a texture whose sides are not
// powers of two, perspective, depth, blending, rows longer than one call, and mip levels
// (quads again), outputs' alphas outside 0..1 and not a number; the rows' pack in each width.
TEST_P(RasterProgramRows, RowProgramsGiveTheQuadFormsBytes)
{
    MakeDevice(150, 40, GetParam().target);
    PlainStates(Device());
    RegisterTestPrograms();
    ShaderProgramDesc pass;
    pass.name = "RasterTestPassVertex";
    pass.inputs = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_TEXCOORD, 0}};
    pass.vertexFunction = PassVertex;
    RegisterShaderProgram(pass);
    ShaderProgramDesc rows = FindShaderProgram("RasterTestPixel")->desc;
    rows.name = "RasterTestRowPixel";
    rows.pixelRowFunction = TestPixelRow;
    ASSERT_NE(RegisterShaderProgram(rows), nullptr);
    IDirect3DVertexShader9* vs = Assemble<IDirect3DVertexShader9>("vs.1.1\nprogram RasterTestPassVertex\n", false);
    IDirect3DPixelShader9* quads = Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestPixel\n", true);
    IDirect3DPixelShader9* rowsPs = Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestRowPixel\n", true);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(quads, nullptr);
    ASSERT_NE(rowsPs, nullptr);
    IDirect3DVertexDeclaration9* declaration = PassDeclaration();
    ASSERT_NE(declaration, nullptr);
    // A level quad over most of the target, and a perspective triangle through it.
    auto at = [](float x, float y, float z, float w, uint32_t colour, float u, float v) {
        return PassVertexData{x * w, y * w, z * w, w, colour, u, v};
    };
    const PassVertexData level[6] = {at(-0.95f, 0.9f, 0.5f, 1, 0xFF204060u, -0.2f, -0.1f),
                                     at(0.97f, 0.9f, 0.5f, 1, 0xFF204060u, 1.3f, -0.1f),
                                     at(-0.95f, -0.93f, 0.5f, 1, 0xFF204060u, -0.2f, 1.2f),
                                     at(0.97f, 0.9f, 0.5f, 1, 0xFF204060u, 1.3f, -0.1f),
                                     at(0.97f, -0.93f, 0.5f, 1, 0xFF204060u, 1.3f, 1.2f),
                                     at(-0.95f, -0.93f, 0.5f, 1, 0xFF204060u, -0.2f, 1.2f)};
    const PassVertexData slope[3] = {at(-0.8f, 0.95f, 0.1f, 0.5f, 0xFF10E080u, 0.0f, 0.0f),
                                     at(0.9f, 0.2f, 0.9f, 2.0f, 0xFF8010E0u, 2.0f, 0.3f),
                                     at(-0.4f, -0.97f, 0.6f, 1.3f, 0xFFE08010u, 0.4f, 1.7f)};
    std::mt19937 random(8);
    const float pc[2][4] = {{0, 0, 0, 0.5f}, {0.25f, 0.5f, 1.0f, 0}};
    Device()->SetPixelShaderConstantF(2, pc[0], 2);
    Device()->SetVertexDeclaration(declaration);
    Device()->SetVertexShader(vs);
    struct Case {
        DWORD filter, mip;
        uint32_t levels;
        bool blend;
        bool depth = true;
        float alpha = 0.5f;  // c2.w, the outputs' alpha
    };
    // Without depth and blending the rows' outputs are packed straight into the target: alphas
    // outside 0..1 (some beyond what 32-bit integers hold) and not a number, colours past 1 from
    // the coordinates.
    const Case cases[] = {{D3DTEXF_POINT, D3DTEXF_NONE, 1, false},
                          {D3DTEXF_LINEAR, D3DTEXF_NONE, 1, true},
                          {D3DTEXF_LINEAR, D3DTEXF_POINT, 0, false},
                          {D3DTEXF_LINEAR, D3DTEXF_NONE, 1, false, false, 1.5f},
                          {D3DTEXF_POINT, D3DTEXF_NONE, 1, false, false, std::nanf("")},
                          {D3DTEXF_LINEAR, D3DTEXF_NONE, 1, false, false, -0.25f},
                          {D3DTEXF_POINT, D3DTEXF_NONE, 1, false, false, -INFINITY},
                          {D3DTEXF_POINT, D3DTEXF_NONE, 1, false, false, 3.0e9f},
                          {D3DTEXF_POINT, D3DTEXF_NONE, 1, false, false, -3.0e9f}};
    for (const Case& c : cases) {
        const float alpha[4] = {0, 0, 0, c.alpha};
        Device()->SetPixelShaderConstantF(2, alpha, 1);
        IDirect3DTexture9* texture =
            BindRandomTextureAndStates(random, c.filter, c.mip, c.levels, c.blend, c.depth);
        std::vector<uint32_t> results[2], depths[2];
        for (int run = 0; run < 2; ++run) {
            UseWidth(run ? TestedWidth() : Width::Narrow);
            DrawLevelAndSlope(run ? rowsPs : quads, level, slope, results[run], depths[run]);
        }
        const std::string at = "case " + std::to_string(&c - cases);
        EXPECT_EQ(Differences(results[0], results[1], mWidth), "") << at;
        EXPECT_EQ(Differences(depths[0], depths[1], mWidth), "") << at << " (depths)";
        Device()->SetTexture(0, nullptr);
        texture->Release();
    }
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Device()->SetRenderState(D3DRS_ZENABLE, 0);
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    Device()->SetVertexDeclaration(nullptr);
    declaration->Release();
    vs->Release();
    quads->Release();
    rowsPs->Release();
}

// oPos = v0, oT0 = (1, 2, 3, 4) and oT1 = (v2.x, v2.y, (v2.x - v2.y) v1.x, 0.75): a program
// reading t1 sees u and v vary, z too where the colour's red is not 0, and w constant.
void SetOneVertex(const ShaderProgram&, VertexRegisters& r)
{
    r.oPos = r.v[0];
    r.oT[0] = {1.0f, 2.0f, 3.0f, 4.0f};
    r.oT[1] = {r.v[2].x, r.v[2].y, (r.v[2].x - r.v[2].y) * r.v[1].x, 0.75f};
}

// A program reading one coordinate set with a coordinate row function gives, through it, the
// bytes of its quad form and of its row form: the set's varying and constant components, point
// and linear samples, perspective, depth, blending, alpha test, outputs outside 0..1 and not a
// number packed plainly, rows of every length, mip levels (quads again), and each width of
// instructions.
TEST_P(RasterProgramRows, CoordinateRowProgramsGiveTheQuadAndRowFormsBytes)
{
    MakeDevice(150, 40, GetParam().target);
    PlainStates(Device());
    ShaderProgramDesc vsDesc;
    vsDesc.name = "RasterTestSetOneVertex";
    vsDesc.inputs = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_TEXCOORD, 0}};
    vsDesc.vertexFunction = SetOneVertex;
    RegisterShaderProgram(vsDesc);
    ShaderProgramDesc quads;
    quads.name = "RasterTestSetOneQuads";
    quads.kind = ShaderKind::Pixel;
    quads.profile = "ps_2_0";
    quads.samplers = {{"Sampler_Test", 0}};
    quads.pixelFunction = SetOnePixel;
    RegisterShaderProgram(quads);
    ShaderProgramDesc rows = quads;
    rows.name = "RasterTestSetOneRows";
    rows.pixelRowFunction = SetOneRow;
    RegisterShaderProgram(rows);
    ShaderProgramDesc coordRows = rows;
    coordRows.name = "RasterTestSetOneCoordRows";
    coordRows.pixelCoordRowFunction = SetOneCoordRow;
    coordRows.coordRowSet = 1;
    ASSERT_NE(RegisterShaderProgram(coordRows), nullptr);
    // A set outside t0-t7, a coordinate row without the row function it narrows, or one on a
    // vertex program, is refused.
    ShaderProgramDesc unsound = coordRows;
    unsound.name = "RasterTestSetOneUnsound";
    unsound.coordRowSet = kTexCoordRegisters;
    EXPECT_EQ(RegisterShaderProgram(unsound), nullptr);
    unsound = coordRows;
    unsound.name = "RasterTestSetOneUnsoundAlone";
    unsound.pixelRowFunction = nullptr;
    EXPECT_EQ(RegisterShaderProgram(unsound), nullptr);
    unsound = vsDesc;
    unsound.name = "RasterTestSetOneUnsoundVertex";
    unsound.pixelCoordRowFunction = SetOneCoordRow;
    EXPECT_EQ(RegisterShaderProgram(unsound), nullptr);
    IDirect3DVertexShader9* vs = Assemble<IDirect3DVertexShader9>("vs.1.1\nprogram RasterTestSetOneVertex\n", false);
    IDirect3DPixelShader9* shaders[3] = {
        Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestSetOneQuads\n", true),
        Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestSetOneRows\n", true),
        Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestSetOneCoordRows\n", true)};
    ASSERT_NE(vs, nullptr);
    for (IDirect3DPixelShader9* shader : shaders)
        ASSERT_NE(shader, nullptr);
    IDirect3DVertexDeclaration9* declaration = PassDeclaration();
    ASSERT_NE(declaration, nullptr);
    // A level quad over most of the target (rows of 1 to 140 pixels along its diagonal; t1.z
    // constant) and a perspective triangle through it (t1.z varies).
    auto at = [](float x, float y, float z, float w, float u, float v) {
        return PassVertexData{x * w, y * w, z * w, w, w == 1 ? 0xFF00FFFFu : 0xFFFFFFFFu, u, v};
    };
    const PassVertexData level[6] = {at(-0.95f, 0.9f, 0.5f, 1, -0.2f, -0.1f), at(0.97f, 0.9f, 0.5f, 1, 1.3f, -0.1f),
                                     at(-0.95f, -0.93f, 0.5f, 1, -0.2f, 1.2f), at(0.97f, 0.9f, 0.5f, 1, 1.3f, -0.1f),
                                     at(0.97f, -0.93f, 0.5f, 1, 1.3f, 1.2f),   at(-0.95f, -0.93f, 0.5f, 1, -0.2f, 1.2f)};
    const PassVertexData slope[3] = {at(-0.8f, 0.95f, 0.1f, 0.5f, 0.0f, 0.0f), at(0.9f, 0.2f, 0.9f, 2.0f, 2.0f, 0.3f),
                                     at(-0.4f, -0.97f, 0.6f, 1.3f, 0.4f, 1.7f)};
    const float k[4] = {0.25f, 0.5f, 1.0f, 0};
    Device()->SetPixelShaderConstantF(3, k, 1);
    Device()->SetVertexDeclaration(declaration);
    Device()->SetVertexShader(vs);
    std::mt19937 random(12);
    struct Case {
        DWORD filter, mip;
        uint32_t levels;
        bool blend, depth, alphaTest;
        float alpha;  // c2.w, the outputs' alpha
    };
    const Case cases[] = {{D3DTEXF_POINT, D3DTEXF_NONE, 1, false, false, false, 0.5f},
                          {D3DTEXF_LINEAR, D3DTEXF_NONE, 1, false, false, false, 1.5f},
                          {D3DTEXF_POINT, D3DTEXF_NONE, 1, false, false, false, std::nanf("")},
                          {D3DTEXF_POINT, D3DTEXF_NONE, 1, false, false, false, -3.0e9f},
                          {D3DTEXF_POINT, D3DTEXF_NONE, 1, true, true, false, 0.5f},
                          {D3DTEXF_LINEAR, D3DTEXF_NONE, 1, false, true, true, 0.5f},
                          {D3DTEXF_LINEAR, D3DTEXF_POINT, 0, false, true, false, 0.5f}};
    for (const Case& c : cases) {
        const float alpha[4] = {0, 0, 0, c.alpha};
        Device()->SetPixelShaderConstantF(2, alpha, 1);
        IDirect3DTexture9* texture =
            BindRandomTextureAndStates(random, c.filter, c.mip, c.levels, c.blend, c.depth);
        Device()->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        Device()->SetRenderState(D3DRS_ALPHAREF, 0x60);
        Device()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        std::vector<uint32_t> results[3], depths[3];
        const uint64_t before = gCoordRowPixels;
        for (int run = 0; run < 3; ++run) {
            UseWidth(run ? TestedWidth() : Width::Narrow);
            DrawLevelAndSlope(shaders[run], level, slope, results[run], depths[run]);
        }
        // The coordinate rows ran where no level depends on neighbours.
        EXPECT_EQ(gCoordRowPixels > before, c.levels == 1) << "case " << (&c - cases);
        for (int run = 1; run < 3; ++run) {
            const std::string at = "case " + std::to_string(&c - cases) + " run " + std::to_string(run);
            EXPECT_EQ(Differences(results[0], results[run], mWidth), "") << at;
            EXPECT_EQ(Differences(depths[0], depths[run], mWidth), "") << at << " (depths)";
        }
        Device()->SetTexture(0, nullptr);
        texture->Release();
    }
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    Device()->SetRenderState(D3DRS_ZENABLE, 0);
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    Device()->SetVertexDeclaration(nullptr);
    declaration->Release();
    vs->Release();
    for (IDirect3DPixelShader9* shader : shaders)
        shader->Release();
}

// A row program that leaves some outputs unwritten finds every output zero in every row, also
// where the row before wrote it: a quad form that writes the same pixels gives the same bytes,
// through the plain write (no depth, no blending) and through blending, on rows of every length.
TEST_F(RasterPrograms, RowProgramsStartEveryRowFromZeroOutputs)
{
    MakeDevice(150, 40, D3DFMT_A8R8G8B8);
    PlainStates(Device());
    ShaderProgramDesc pass;
    pass.name = "RasterTestPassVertex";
    pass.inputs = {{D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_COLOR, 0}, {D3DDECLUSAGE_TEXCOORD, 0}};
    pass.vertexFunction = PassVertex;
    RegisterShaderProgram(pass);
    ShaderProgramDesc quads;
    quads.name = "RasterTestStripe";
    quads.kind = ShaderKind::Pixel;
    quads.profile = "ps_2_0";
    quads.pixelFunction = StripePixel;
    RegisterShaderProgram(quads);
    ShaderProgramDesc rows = quads;
    rows.name = "RasterTestStripeRows";
    rows.pixelRowFunction = StripePixelRow;
    RegisterShaderProgram(rows);
    IDirect3DVertexShader9* vs = Assemble<IDirect3DVertexShader9>("vs.1.1\nprogram RasterTestPassVertex\n", false);
    IDirect3DPixelShader9* quadPs = Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestStripe\n", true);
    IDirect3DPixelShader9* rowPs = Assemble<IDirect3DPixelShader9>("ps.2.0\nprogram RasterTestStripeRows\n", true);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(quadPs, nullptr);
    ASSERT_NE(rowPs, nullptr);
    IDirect3DVertexDeclaration9* declaration = PassDeclaration();
    ASSERT_NE(declaration, nullptr);
    // A wide triangle (rows from 1 to about 140 pixels, so rows of more than one run and short
    // last runs) and a quad beside it whose stripes run the other way.
    const PassVertexData shapes[9] = {{-0.98f, 0.95f, 0.5f, 1, 0xFFFFFFFFu, 0.0f, 0.0f},
                              {0.9f, -0.1f, 0.5f, 1, 0xFFFFFFFFu, 3.1f, 0.7f},
                              {-0.7f, -0.96f, 0.5f, 1, 0xFFFFFFFFu, 0.4f, 2.3f},
                              {0.2f, 0.9f, 0.5f, 1, 0xFFFFFFFFu, 2.0f, 0.0f},
                              {0.97f, 0.9f, 0.5f, 1, 0xFFFFFFFFu, 0.0f, 0.3f},
                              {0.2f, 0.3f, 0.5f, 1, 0xFFFFFFFFu, 2.2f, 1.9f},
                              {0.97f, 0.9f, 0.5f, 1, 0xFFFFFFFFu, 0.0f, 0.3f},
                              {0.97f, 0.3f, 0.5f, 1, 0xFFFFFFFFu, 0.1f, 2.4f},
                              {0.2f, 0.3f, 0.5f, 1, 0xFFFFFFFFu, 2.2f, 1.9f}};
    Device()->SetVertexDeclaration(declaration);
    Device()->SetVertexShader(vs);
    Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    for (const bool blend : {false, true}) {
        Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        std::vector<uint32_t> results[2];
        for (int run = 0; run < 2; ++run) {
            Device()->SetPixelShader(run ? rowPs : quadPs);
            Clear(0x40302010u);
            Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 3, shapes, sizeof(PassVertexData));
            results[run] = Pixels();
        }
        EXPECT_EQ(results[0], results[1]) << "blend " << blend;
        // Both kinds of pixel are there: written ones and ones left at the zero output.
        const uint32_t unwritten = blend ? 0x40302010u : 0x00000000u;
        size_t written = 0, left = 0;
        for (uint32_t p : results[1]) {
            written += (p >> 16 & 0xFF) == 0xFF && p != 0x40302010u;
            left += p == unwritten;
        }
        EXPECT_GT(written, 500u) << "blend " << blend;
        EXPECT_GT(left, 500u) << "blend " << blend;
    }
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    Device()->SetVertexDeclaration(nullptr);
    declaration->Release();
    vs->Release();
    quadPs->Release();
    rowPs->Release();
}

// The screen programs a row at a time, through their screen rows and through the register rows,
// give their quad forms' bytes (the same programs registered without those functions): sources
// whose sides are not powers of two, A8R8G8B8 and X8R8G8B8, coordinates and blur taps leaving
// them, point and linear samples; the quad forms in the narrow instructions, the row forms in
// each width, on X8 and A8 targets.
TEST_P(RasterProgramRows, ScreenProgramsRowFormsGiveTheQuadFormsBytes)
{
    MakeDevice(96, 40, GetParam().target);
    PlainStates(Device());
    RegisterScreenPrograms();
    auto compile = [&](const char* name, bool pixel) -> void* {
        const ShaderProgram* program = FindShaderProgram(name);
        if (!program)
            return nullptr;
        const std::string text = std::string("program ") + name + "\n";
        ID3DXBuffer* code = nullptr;
        if (D3DXCompileShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, program->desc.entryPoint.c_str(),
                              program->desc.profile.c_str(), 0, &code, nullptr, nullptr) != D3D_OK)
            return nullptr;
        void* shader = nullptr;
        if (pixel)
            Device()->CreatePixelShader((const DWORD*)code->GetBufferPointer(), (IDirect3DPixelShader9**)&shader);
        else
            Device()->CreateVertexShader((const DWORD*)code->GetBufferPointer(), (IDirect3DVertexShader9**)&shader);
        code->Release();
        return shader;
    };
    auto* vs = static_cast<IDirect3DVertexShader9*>(compile("FullScreenVS", false));
    ASSERT_NE(vs, nullptr);
    const int base = FindShaderProgram("FullScreenVS")->RegisterOf("sWorldViewProjectionMatrix");
    const float columns[4][4] = {{2, 0, 0, -1}, {0, 2, 0, -1}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
    Device()->SetVertexShaderConstantF((UINT)base, columns[0], 4);
    std::mt19937 random(11);
    auto fill = [&](uint32_t, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w * 4; ++x)
                bits[y * pitch + x] = (uint8_t)random();
    };
    const D3DFORMAT formats[3] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    IDirect3DTexture9* textures[3];
    for (int t = 0; t < 3; ++t) {
        textures[t] = MakeTexture(Device(), 53 - 8 * t, 29 + 4 * t, formats[t], 1, fill);
        Device()->SetTexture((DWORD)t, textures[t]);
    }
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Device()->SetVertexDeclaration(declaration);
    Device()->SetVertexShader(vs);
    struct QuadVertex {
        float x, y, z, u, v;
    };
    // The screen's quad, and one whose coordinates turn (v changes along a row, u down a column).
    const QuadVertex screenQuads[2][4] = {
        {{0, 0, 0, -0.1f, 1.05f}, {0, 1, 0, -0.1f, -0.2f}, {1, 1, 0, 1.15f, -0.2f}, {1, 0, 0, 1.15f, 1.05f}},
        {{0, 0, 0, -0.1f, 0.9f}, {0, 1, 0, 0.25f, -0.2f}, {1, 1, 0, 1.15f, 0.15f}, {1, 0, 0, 0.8f, 1.25f}}};
    const char* const programs[] = {"FullScreenCopyPS",         "FullScreenBlurUPS_X1", "FullScreenBlurVPS",
                                    "FullScreenDepthOfFieldPS", "FullScreenGlowPS",     "FullScreenDimSelectionPS"};
    for (const char* name : programs) {
        ShaderProgramDesc quads = FindShaderProgram(name)->desc;
        ASSERT_NE(quads.pixelRowFunction, nullptr) << name;
        // The copy goes through its register rows alone.
        if (std::string(name) != "FullScreenCopyPS") {
            ASSERT_NE(quads.pixelScreenRowFunction, nullptr) << name;
        }
        // The register rows without the screen rows, to hold the screen rows to their bytes.
        ShaderProgramDesc rows = quads;
        rows.name = std::string(name) + "_Rows";
        rows.pixelScreenRowFunction = nullptr;
        ASSERT_NE(RegisterShaderProgram(rows), nullptr) << name;
        quads.name = std::string(name) + "_Quads";
        quads.pixelRowFunction = nullptr;
        ASSERT_NE(RegisterShaderProgram(quads), nullptr) << name;
        IDirect3DPixelShader9* shaders[3] = {static_cast<IDirect3DPixelShader9*>(compile(name, true)),
                                             static_cast<IDirect3DPixelShader9*>(compile(quads.name.c_str(), true)),
                                             static_cast<IDirect3DPixelShader9*>(compile(rows.name.c_str(), true))};
        ASSERT_NE(shaders[0], nullptr) << name;
        ASSERT_NE(shaders[1], nullptr) << name;
        ASSERT_NE(shaders[2], nullptr) << name;
        for (const char* constant : {"sDeltaU", "sDeltaV", "sDimSelectionIntensity"}) {
            const int r = FindShaderProgram(name)->RegisterOf(constant);
            const float value[4] = {0.037f, 0, 0, 0};
            if (r >= 0)
                Device()->SetPixelShaderConstantF((UINT)r, value, 1);
        }
        for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
            for (DWORD address : {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP})
                for (const QuadVertex* quad : screenQuads) {
                    for (DWORD t = 0; t < 3; ++t) {
                        Device()->SetSamplerState(t, D3DSAMP_MINFILTER, filter);
                        Device()->SetSamplerState(t, D3DSAMP_MAGFILTER, filter);
                        Device()->SetSamplerState(t, D3DSAMP_ADDRESSU, address);
                        Device()->SetSamplerState(t, D3DSAMP_ADDRESSV, address);
                    }
                    // The quad form first.
                    std::vector<uint32_t> results[3];
                    for (const int run : {1, 0, 2}) {
                        UseWidth(run == 1 ? Width::Narrow : TestedWidth());
                        Device()->SetPixelShader(shaders[run]);
                        Clear(0x11223344u);
                        ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex)), D3D_OK);
                        results[run] = Pixels();
                    }
                    const std::string at = std::string(name) + " filter " + std::to_string(filter) + " address " +
                                           std::to_string(address) + " quad " + std::to_string(quad != screenQuads[0]);
                    EXPECT_EQ(Differences(results[1], results[0], mWidth), "") << at << " (screen rows)";
                    EXPECT_EQ(Differences(results[1], results[2], mWidth), "") << at << " (register rows)";
                }
        Device()->SetPixelShader(nullptr);
        for (IDirect3DPixelShader9* shader : shaders)
            shader->Release();
    }
    Device()->SetVertexShader(nullptr);
    Device()->SetVertexDeclaration(nullptr);
    for (int t = 0; t < 3; ++t) {
        Device()->SetTexture((DWORD)t, nullptr);
        textures[t]->Release();
    }
    declaration->Release();
    vs->Release();
}

TEST_F(RasterPrograms, TheFullScreenCopyProgramCopiesAWholeTargetByteForByte)
{
    MakeDevice(1280, 720, D3DFMT_A8R8G8B8);
    PlainStates(Device());
    RegisterScreenPrograms();
    ID3DXBuffer* code = nullptr;
    const char text[] = "program FullScreenVS\n";
    ASSERT_EQ(D3DXCompileShader(text, sizeof text - 1, nullptr, nullptr, "VS_main", "vs_1_1", 0, &code, nullptr, nullptr),
              D3D_OK);
    const ShaderProgram* program = FindShaderProgramByFunction((const DWORD*)code->GetBufferPointer());
    ASSERT_NE(program, nullptr);
    IDirect3DVertexShader9* vs = nullptr;
    Device()->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &vs);
    code->Release();
    const char copyText[] = "program FullScreenCopyPS\n";
    const ShaderProgram* copy = FindShaderProgram("FullScreenCopyPS");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(D3DXCompileShader(copyText, sizeof copyText - 1, nullptr, nullptr, copy->desc.entryPoint.c_str(),
                                copy->desc.profile.c_str(), 0, &code, nullptr, nullptr),
              D3D_OK);
    IDirect3DPixelShader9* ps = nullptr;
    Device()->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &ps);
    code->Release();
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    // The source: random texels, alpha too.
    std::vector<uint32_t> source((size_t)1280 * 720);
    std::mt19937 random(5);
    for (uint32_t& t : source)
        t = (uint32_t)random();
    IDirect3DTexture9* texture = MakeTexture(Device(), 1280, 720, D3DFMT_A8R8G8B8, 1,
                                             [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) {
                                                 std::memcpy(bits, source.data(), source.size() * 4);
                                             });
    Device()->SetTexture(0, texture);
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Device()->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // The unit quad, y up, onto the whole target: clip = (2x - 1, 2y - 1, 0.5, 1). The matrix's
    // columns lie in four registers.
    const int base = program->RegisterOf("sWorldViewProjectionMatrix");
    ASSERT_GE(base, 0);
    const float columns[4][4] = {{2, 0, 0, -1}, {0, 2, 0, -1}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
    Device()->SetVertexShaderConstantF((UINT)base, columns[0], 4);
    struct QuadVertex {
        float x, y, z, u, v;
    };
    const QuadVertex quad[4] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}};
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Device()->SetVertexDeclaration(declaration);
    Device()->SetVertexShader(vs);
    Device()->SetPixelShader(ps);
    Clear(0);
    ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex)), D3D_OK);
    EXPECT_EQ(Pixels(), source);
    Device()->SetVertexShader(nullptr);
    Device()->SetPixelShader(nullptr);
    Device()->SetVertexDeclaration(nullptr);
    Device()->SetTexture(0, nullptr);
    texture->Release();
    declaration->Release();
    vs->Release();
    ps->Release();
}

} // namespace
