// Packets the rasteriser must not trust: indices past the range and past the stream, strides
// that overrun, a range above the cap, unbound streams, NaN and infinity in every attribute,
// formats and primitive types it cannot draw, surfaces smaller than the target. Each is dropped
// (or drawn within bounds) and counted; the sanitizers watch every byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "RasterDraws.h"
#include "support/RasterFixture.h"

namespace {

using namespace raster_test;
using os::raster::Check;

// The tests feed the rasteriser bad draws and then look at three things: the pixels, the counter
// kept for each kind of check, and the lines it reports. The report hook is a lambda without
// captures, so it needs this list at namespace scope, and the fixture empties it before each test.
// Most draws use three triangles side by side, which shows that a bad one is dropped without its
// neighbours. A second fixture further down does without the hook and clips vertices of extreme
// size.
std::vector<std::string> sReported;

class RasterHostile : public test::RasterFixture {
protected:
    // The device has to exist before its states can be set. The final clear to 0 gives the tests
    // their rule that a pixel other than 0 has been drawn.
    void SetUp() override
    {
        MakeDevice(32, 32);
        PlainStates(Device());
        sReported.clear();
        os::raster::SetReportHook([](const char* line) { sReported.push_back(line); });
        Clear(0);
    }
    // The hook is set through a free function and would outlive the test, so it comes out first.
    // The owned objects are released before the base class tears down.
    void TearDown() override
    {
        os::raster::SetReportHook(nullptr);
        for (IDirect3DResource* r : mOwned)
            r->Release();
        test::RasterFixture::TearDown();
    }
    using IDirect3DResource = os::d3d::Object;
    // The reference goes to mOwned, so callers must not release the buffer. The creation is
    // checked with EXPECT because ASSERT returns without a value and cannot be used in a function
    // that returns one.
    IDirect3DVertexBuffer9* Buffer(const void* data, UINT bytes)
    {
        IDirect3DVertexBuffer9* b = nullptr;
        EXPECT_EQ(Device()->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
        void* p;
        b->Lock(0, 0, &p, 0);
        std::memcpy(p, data, bytes);
        b->Unlock();
        mOwned.push_back(b);
        return b;
    }
    // Ownership is as in Buffer. Each index takes two bytes, hence the doubled size.
    IDirect3DIndexBuffer9* Indices(const std::vector<uint16_t>& indices)
    {
        IDirect3DIndexBuffer9* b = nullptr;
        EXPECT_EQ(Device()->CreateIndexBuffer((UINT)indices.size() * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &b, nullptr),
                  D3D_OK);
        void* p;
        b->Lock(0, 0, &p, 0);
        std::memcpy(p, indices.data(), indices.size() * 2);
        b->Unlock();
        mOwned.push_back(b);
        return b;
    }
    // Three triangles side by side: vertices 0-8.
    std::vector<Vertex> Strip() const
    {
        // Triangle t uses vertices 3t to 3t + 2 and spans columns 2 + 10t to 10 + 10t, so triangle
        // 1 covers 12 to 20 and leaves a gap on both sides.
        std::vector<Vertex> v;
        for (int t = 0; t < 3; ++t) {
            const double x = 2 + 10 * t;
            v.push_back(At(x, 2, 32, 32));
            v.push_back(At(x + 8, 2, 32, 32));
            v.push_back(At(x, 28, 32, 32));
        }
        return v;
    }
    // Looks at one pixel just inside the upper left corner of a triangle from Strip: for triangle
    // 1 that is (13, 5), with the corner at (12, 2). The answer means something only if the target
    // was cleared to 0 before the draw.
    bool Drawn(int triangle) { return Pixel(3 + 10 * triangle, 5) != 0; }

    // Holds one reference to each object, given back in TearDown. A test that adds an object here
    // must not release it as well.
    std::vector<IDirect3DResource*> mOwned;
};

TEST_F(RasterHostile, IndicesPastTheRangeAndPastTheStreamDropTheirTriangles)
{
    const std::vector<Vertex> v = Strip();
    Device()->SetStreamSource(0, Buffer(v.data(), (UINT)(v.size() * sizeof(Vertex))), 0, sizeof(Vertex));
    // Triangle 1 names vertex 9, outside the range 0-8; triangle 2 is whole.
    Device()->SetIndices(Indices({0, 1, 2, 3, 9, 5, 6, 7, 8}));
    ASSERT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 9, 0, 3), D3D_OK);
    EXPECT_TRUE(Drawn(0));
    EXPECT_FALSE(Drawn(1));
    EXPECT_TRUE(Drawn(2));
    EXPECT_EQ(Counts()[Check::IndexRange], 1u);
    // A range that claims 40 vertices of a stream holding 9: indices inside the range, fetches
    // past the stream's bytes.
    Clear(0);
    // Indices 30 to 32 pass the range check of 0-39, so only the check on the fetch can stop them.
    // Three bad vertices in one triangle still count once: the counter goes by triangle.
    Device()->SetIndices(Indices({0, 1, 2, 30, 31, 32, 6, 7, 8}));
    ASSERT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 40, 0, 3), D3D_OK);
    EXPECT_TRUE(Drawn(0));
    EXPECT_FALSE(Drawn(1));
    EXPECT_TRUE(Drawn(2));
    EXPECT_EQ(Counts()[Check::StreamFetch], 1u);
    // A base vertex that puts the vertices before the stream.
    Clear(0);
    ASSERT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -100, 0, 9, 0, 3), D3D_OK);
    EXPECT_FALSE(Drawn(0));
    // The draw before left 1, and triangles 0 and 2 add one each, which makes 3. Triangle 1 still
    // names 30 to 32, now outside the range of nine, so the test leaves open which check counts
    // it.
    EXPECT_GE(Counts()[Check::StreamFetch], 3u);
    Device()->SetIndices(nullptr);
    Device()->SetStreamSource(0, nullptr, 0, 0);
}

TEST_F(RasterHostile, StridesThatOverrunTheStream)
{
    const std::vector<Vertex> v = Strip();
    // A stride of 4096 reaches past the buffer from the second vertex on; one near 2^32 wraps
    // no 32-bit offset.
    for (UINT stride : {4096u, 0xFFFFFFF0u}) {
        // Vertex 0 lies at offset 0 and fits, but each triangle also needs a later vertex:
        // triangle 0 already fetches at 4096 and 8192. So all three are dropped.
        Device()->SetStreamSource(0, Buffer(v.data(), (UINT)(v.size() * sizeof(Vertex))), 0, stride);
        // The counter runs on from one stride to the next, so each pass compares against its own
        // start.
        const uint64_t before = Counts()[Check::StreamFetch];
        ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3), D3D_OK);
        EXPECT_EQ(Counts()[Check::StreamFetch] - before, 3u) << stride;
    }
    // Stride 0: every vertex is the first; the triangles have no area.
    Device()->SetStreamSource(0, Buffer(v.data(), (UINT)(v.size() * sizeof(Vertex))), 0, 0);
    // Five triangles of a strip take seven vertices, and all seven are read from offset 0.
    ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 5), D3D_OK);
    EXPECT_EQ(Raster().PixelsWritten(), 0u);
    Device()->SetStreamSource(0, nullptr, 0, 0);
}

TEST_F(RasterHostile, ARangeAboveTheCapAndAnUnboundStreamDropTheDraw)
{
    const std::vector<Vertex> v = Strip();
    Device()->SetStreamSource(0, Buffer(v.data(), (UINT)(v.size() * sizeof(Vertex))), 0, sizeof(Vertex));
    Device()->SetIndices(Indices({0, 1, 2}));
    // One vertex above the cap of 16777216 drops the whole draw. Exactly the cap is accepted, and
    // triangle 0 appears although the stream holds nine vertices, because only the vertices its
    // indices name matter.
    ASSERT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 16 * 1024 * 1024 + 1, 0, 1), D3D_OK);
    EXPECT_EQ(Counts()[Check::VertexRange], 1u);
    ASSERT_EQ(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 16 * 1024 * 1024, 0, 1), D3D_OK);
    EXPECT_EQ(Counts()[Check::VertexRange], 1u);
    EXPECT_TRUE(Drawn(0));
    // The colours from stream 1, where nothing is bound.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    mOwned.push_back(declaration);
    Device()->SetVertexDeclaration(declaration);
    ASSERT_EQ(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3), D3D_OK);
    // The draw has three triangles but counts once: a missing stream rejects the draw as a whole,
    // unlike a bad fetch.
    EXPECT_EQ(Counts()[Check::UnboundStream], 1u);
    Device()->SetVertexDeclaration(nullptr);
    Device()->SetIndices(nullptr);
    Device()->SetStreamSource(0, nullptr, 0, 0);
}

TEST_F(RasterHostile, NotANumberAndInfinityInEveryAttribute)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Positions: each component of one vertex in turn.
    for (int component = 0; component < 3; ++component)
        for (float bad : {nan, inf, -inf}) {
            // A fresh copy each time, so that one component alone is bad. Vertex 4 belongs to
            // triangle 1 only, which is why the count rises by exactly one. The indexing from x
            // relies on x, y and z lying side by side.
            std::vector<Vertex> v = Strip();
            (&v[4].x)[component] = bad;
            const uint64_t before = Counts()[Check::NonFinitePosition];
            DrawList(Device(), v);
            EXPECT_EQ(Counts()[Check::NonFinitePosition] - before, 1u) << component << " " << bad;
        }
    // Colours and coordinates as floats (a declaration), with a texture to sample.
    struct FloatVertex {
        float x, y, z;
        float colour[4];
        float u, v;
    };
    // The offsets must follow FloatVertex: three floats of position end at byte 12, four of colour
    // at byte 28.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 28, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    mOwned.push_back(declaration);
    IDirect3DTexture9* texture = MakeTexture(Device(), 4, 4, D3DFMT_A8R8G8B8, 0,
                                             [](uint32_t, uint32_t, uint32_t h, uint8_t* bits, uint64_t pitch) {
                                                 std::memset(bits, 0x7F, h * pitch);
                                             });
    mOwned.push_back(texture);
    Device()->SetTexture(0, texture);
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Filtering between levels picks the level from how fast the coordinates change, so bad
    // coordinates reach that choice as well as the texel addresses.
    Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device()->SetVertexDeclaration(declaration);
    for (float bad : {nan, inf, -inf, 1e30f, -3e38f})
        for (int field = 0; field < 6; ++field) {
            // Positions stay finite, so the triangle is not dropped for them and the bad value
            // travels on into interpolation and sampling. Fields 0 to 3 are the colour, 4 and 5
            // run on into u and v, which relies on the struct having no padding. 1e30 and -3e38
            // are finite themselves, but their squares overflow a float.
            FloatVertex v[3] = {{ClipX(2, 32), ClipY(2, 32), 0.5f, {1, 1, 1, 1}, 0, 0},
                                {ClipX(30, 32), ClipY(2, 32), 0.5f, {1, 1, 1, 1}, 1, 0},
                                {ClipX(2, 32), ClipY(30, 32), 0.5f, {1, 1, 1, 1}, 0, 1}};
            (&v[1].colour[0])[field] = bad;
            ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(FloatVertex)), D3D_OK);
        }
    EXPECT_GT(Raster().PixelsWritten(), 0u);
    Device()->SetVertexDeclaration(nullptr);
    Device()->SetTexture(0, nullptr);
}

TEST_F(RasterHostile, FormatsAndPrimitiveTypesThatCannotBeDrawn)
{
    const std::vector<Vertex> v = Strip();
    // Points and a line strip.
    Device()->DrawPrimitiveUP(D3DPT_POINTLIST, 3, v.data(), sizeof(Vertex));
    Device()->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, v.data(), sizeof(Vertex));
    EXPECT_EQ(Counts()[Check::PrimitiveType], 2u);
    // An FVF with normals, a declaration with a short type.
    Device()->SetFVF(kVertexFvf | D3DFVF_NORMAL);
    Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v.data(), sizeof(Vertex));
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    mOwned.push_back(declaration);
    Device()->SetVertexDeclaration(declaration);
    Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v.data(), sizeof(Vertex));
    // One for the normals in the FVF, one for the SHORT2 position.
    EXPECT_EQ(Counts()[Check::VertexFormat], 2u);
    // Back to a format that can be drawn, so that the render target is the only reason left to
    // drop the next draw.
    Device()->SetFVF(kVertexFvf);
    // A 16-bit render target.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(Device()->CreateRenderTarget(32, 32, D3DFMT_R5G6B5, &target), D3D_OK);
    mOwned.push_back(target);
    IDirect3DSurface9* back = nullptr;
    // The getter adds a reference, which is released once the back buffer is the target again.
    Device()->GetRenderTarget(0, &back);
    Device()->SetRenderTarget(0, target);
    DrawList(Device(), v);
    EXPECT_EQ(Counts()[Check::TargetFormat], 1u);
    for (uint32_t i = 0; i < 32 * 32 * 2; ++i)
        ASSERT_EQ(target->Bits()[i], 0);
    Device()->SetRenderTarget(0, back);
    back->Release();
    EXPECT_EQ(Raster().PixelsWritten(), 0u);
    // Each reason was reported once, the first time.
    EXPECT_EQ(sReported.size(), 3u);
    for (const std::string& line : sReported)
        EXPECT_EQ(line.rfind("Rasteriser: ", 0), 0u) << line;
}

TEST_F(RasterHostile, LightingWithoutAProgramIsCountedAndDrawnUnlit)
{
    Device()->SetRenderState(D3DRS_LIGHTING, 1);
    DrawList(Device(), Strip());
    DrawList(Device(), Strip());
    // Both draws count, but only the first one is reported. Unlike the other checks here, this one
    // does not drop the triangles.
    EXPECT_EQ(Counts()[Check::Lighting], 2u);
    EXPECT_TRUE(Drawn(1));
    EXPECT_EQ(sReported.size(), 1u);
}

TEST_F(RasterHostile, DrawingIntoTheTextureItSamplesIsCountedAsFeedback)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr, *back = nullptr;
    texture->GetSurfaceLevel(0, &level);
    Device()->GetRenderTarget(0, &back);
    // Level 0 is now both what stage 0 samples and what the draw writes.
    Device()->SetRenderTarget(0, level);
    Device()->SetTexture(0, texture);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    DrawList(Device(), Strip());
    EXPECT_EQ(Counts()[Check::Feedback], 1u);
    // Bound but not read by any stage: no feedback.
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Alpha changes along with colour, so that neither first argument names the texture any more.
    // The count then has to stay at 1.
    Device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DrawList(Device(), Strip());
    EXPECT_EQ(Counts()[Check::Feedback], 1u);
    // The texture is unbound and the back buffer restored before the test gives up its own
    // references.
    Device()->SetTexture(0, nullptr);
    Device()->SetRenderTarget(0, back);
    back->Release();
    level->Release();
    texture->Release();
}

TEST_F(RasterHostile, NothingIsWrittenPastASmallerDepthSurfaceOrTheViewport)
{
    // A 16 x 16 depth surface from a second device limits the draw to its size.
    os::HWND window = os::CreateWindow("small", os::WindowRect{0, 0, 16, 16}, 0, 0,
                                       [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* small = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &small), D3D_OK);
    IDirect3DSurface9* depth = nullptr, *own = nullptr;
    // Filled with the farthest depth, so that the depth test hides nothing and only the size of
    // the surface can limit the picture.
    small->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    small->GetDepthStencilSurface(&depth);
    Device()->GetDepthStencilSurface(&own);
    Device()->SetDepthStencilSurface(depth);
    Device()->SetRenderState(D3DRS_ZENABLE, 1);
    // The long side runs along x + y = 160, far beyond the corner of the target, so the triangle
    // alone would cover all 32 x 32 pixels. Whatever stays 0 was cut by the depth surface.
    DrawList(Device(), {At(-40, -40, 32, 32), At(200, -40, 32, 32), At(-40, 200, 32, 32)});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            ASSERT_EQ(Pixel(x, y) != 0, x < 16 && y < 16) << x << "," << y;
    // The first device gets its own surface back before the small device and its depth surface are
    // released.
    Device()->SetDepthStencilSurface(own);
    own->Release();
    depth->Release();
    small->Release();
    d3d->Release();
    os::DestroyWindow(window);
    // A viewport in a corner.
    Clear(0);
    // Columns 20 to 27 and rows 4 to 13. The triangle is scaled into the viewport along with clip
    // space and still sticks out: its left corner at -40 of 32 lands at 20 - 10 = column 10, which
    // must stay empty.
    const D3DVIEWPORT9 viewport{20, 4, 8, 10, 0.0f, 1.0f};
    Device()->SetViewport(&viewport);
    DrawList(Device(), {At(-40, -40, 32, 32), At(200, -40, 32, 32), At(-40, 200, 32, 32)});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            ASSERT_EQ(Pixel(x, y) != 0, x >= 20 && x < 28 && y >= 4 && y < 14) << x << "," << y;
}

TEST_F(RasterHostile, FrameCountsStartAgainAfterAPresent)
{
    // The temporary from Strip lives until the end of the statement, long enough for a call that
    // takes its vertices from memory.
    Device()->DrawPrimitiveUP(D3DPT_POINTLIST, 1, Strip().data(), sizeof(Vertex));
    EXPECT_EQ(Raster().FrameCounts()[Check::PrimitiveType], 1u);
    // Present comes between two scenes, as Direct3D asks: the open one ends first and a new one
    // begins before the next draw.
    Device()->EndScene();
    Device()->Present(nullptr, nullptr, nullptr, nullptr);
    Device()->BeginScene();
    Device()->DrawPrimitiveUP(D3DPT_POINTLIST, 1, Strip().data(), sizeof(Vertex));
    Device()->DrawPrimitiveUP(D3DPT_POINTLIST, 1, Strip().data(), sizeof(Vertex));
    // The new frame counts only its own two draws, while the total keeps the one from before the
    // present: 1 + 2 = 3.
    EXPECT_EQ(Raster().FrameCounts()[Check::PrimitiveType], 2u);
    EXPECT_EQ(Raster().TotalCounts()[Check::PrimitiveType], 3u);
}

} // namespace

namespace {

using namespace raster_test;

// Needs neither the report hook nor owned objects, so it stands on the plain fixture and the test
// makes its own small device.
class RasterClipping : public test::RasterFixture {};

// Clipping vertices near 3e38 loses every digit near w = 0: the points it makes may have no
// usable w at all. They are kept to the guard band and drawn within the target, or not at all.
TEST_F(RasterClipping, VerticesOfHugeOppositeDepthsStayInsideTheGuardBand)
{
    MakeDevice(16, 16);
    PlainStates(Device());
    // w = z, depth z / 2.
    D3DMATRIX projection;
    projection.m[0][0] = projection.m[1][1] = 1.0f;
    // Depth over w is 0.5 for every positive z, so the far plane cuts nothing and the clipping
    // comes from vertices with a negative w.
    projection.m[2][2] = 0.5f;
    projection.m[2][3] = 1.0f;
    Device()->SetTransform(D3DTS_PROJECTION, &projection);
    // Just below the largest float, about 3.4e38. The difference between w = 3e38 and w = -3e38 is
    // 6e38, which overflows to infinity if it is taken in float.
    const float big = 3e38f;
    for (float x : {0.0f, 1e30f, -2e37f, 7.0f})
        for (float y : {0.0f, 1e30f, 3e38f})
            for (float far : {big, 1e20f, 1.0f}) {
                Clear(0);
                // One vertex lies in front of the eye and two behind it, so two edges cross w = 0
                // and clipping has to make new points there.
                DrawList(Device(), {Vertex{0.0f, 0.0f, far, 0xFFFFFFFFu, 0, 0}, Vertex{x, y, -big, 0xFFFFFFFFu, 0, 0},
                                    Vertex{y, -x, -far, 0xFFFFFFFFu, 0, 0}});
                // The line ends at a w of minus zero, exactly on the border rather than across it.
                DrawList(Device(), {Vertex{x, 0.5f, far, 0xFFFFFFFFu, 0, 0}, Vertex{-x, y, -0.0f, 0xFFFFFFFFu, 0, 0}},
                         D3DPT_LINELIST);
            }
    // All inputs are finite and the matrix leaves them so. The trouble begins only in clipping,
    // and that must not be counted as a bad position.
    EXPECT_EQ(Counts()[os::raster::Check::NonFinitePosition], 0u);
}

} // namespace
