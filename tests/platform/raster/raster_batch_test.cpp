// Triangle lists through the small-triangle path and the paired screen positions against the
// one-triangle path: the same pixels, depths and counts for random small triangles under
// culling, depth, flat and Gouraud colours, blending, the alpha test, w other than 1, edges on
// pixel centres and positions beside the snapping's halves; each under a table of texture
// stage set-ups and vertex alphas, on X8 and A8 targets, with the batches in every width of
// instructions the processor has (the one-triangle path in the narrow ones the reference).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "RasterDraws.h"
#include "RasterWidths.h"
#include "platform/raster/RasterInternal.h"
#include "support/RasterFixture.h"

namespace {

using namespace raster_test;

// What the stages make of the diffuse colour (stage 1's second arguments the factor too).
struct StageSetUp {
    const char* name;
    DWORD colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, alphaArg2;
    D3DCOLOR factor;
    DWORD nextColourOp = D3DTOP_DISABLE, nextColourArg1 = D3DTA_CURRENT;
    DWORD nextAlphaOp = D3DTOP_DISABLE, nextAlphaArg1 = D3DTA_CURRENT;
};

// The plain pass of the diffuse colour first; then stages whose word differs from the
// vertices' on every target.
const StageSetUp kStages[] = {
    {"diffuse", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, 0},
    {"diffuse x factor", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR,
     0xFF808080u},
    {"factor, diffuse alpha", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TFACTOR,
     D3DTA_DIFFUSE, 0x40C08020u},
    {"diffuse + factor, factor alpha", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
     D3DTA_DIFFUSE, 0x80402010u},
    {"factor - diffuse, diffuse alpha complemented", D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
     D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_CURRENT, 0xC0FFC080u},
    {"two stages: twice diffuse x factor, then complemented, alpha + factor", D3DTOP_MODULATE2X, D3DTA_DIFFUSE,
     D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, 0x20604080u, D3DTOP_SELECTARG1,
     D3DTA_CURRENT | D3DTA_COMPLEMENT, D3DTOP_ADD, D3DTA_CURRENT},
};

// The vertices' alphas the tables run.
const uint32_t kAlphas[] = {0xFF, 0x80, 0x00};

void UseStages(IDirect3DDevice9* d, const StageSetUp& s)
{
    d->SetRenderState(D3DRS_TEXTUREFACTOR, s.factor);
    d->SetTextureStageState(0, D3DTSS_COLOROP, s.colourOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, s.colourArg1);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, s.colourArg2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, s.alphaOp);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, s.alphaArg1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, s.alphaArg2);
    d->SetTextureStageState(1, D3DTSS_COLOROP, s.nextColourOp);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, s.nextColourArg1);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, s.nextAlphaOp);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, s.nextAlphaArg1);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
}

// Run once per width and target format (RasterWidths.h).
class RasterLists : public EachWidth<test::RasterFixture, WidthAndTarget> {
protected:
    struct Drawn {
        std::vector<uint32_t> picture, depth;
        uint64_t primitives = 0, pixels = 0, nonFinite = 0, fetches = 0;
    };
    // `draw` by the one-triangle path in the narrow instructions (the reference, first), then
    // by the batches in the width under test, each on a target cleared to `clear`.
    template <class Draw>
    std::array<Drawn, 2> BothPaths(D3DCOLOR clear, Draw draw)
    {
        std::array<Drawn, 2> drawn;
        for (int tested = 0; tested < 2; ++tested) {
            os::raster::detail::SetTriangleBatches(tested);
            UseWidth(tested ? TestedWidth() : Width::Narrow);
            Clear(clear);
            Drawn& d = drawn[tested];
            const uint64_t primitives = Raster().PrimitivesDrawn(), pixels = Raster().PixelsWritten();
            const uint64_t nonFinite = Counts()[os::raster::Check::NonFinitePosition];
            const uint64_t fetches = Counts()[os::raster::Check::StreamFetch];
            draw();
            d.primitives = Raster().PrimitivesDrawn() - primitives;
            d.pixels = Raster().PixelsWritten() - pixels;
            d.nonFinite = Counts()[os::raster::Check::NonFinitePosition] - nonFinite;
            d.fetches = Counts()[os::raster::Check::StreamFetch] - fetches;
            d.picture = Pixels();
            for (uint32_t y = 0; y < mHeight; ++y)
                for (uint32_t x = 0; x < mWidth; ++x)
                    d.depth.push_back(DepthWord(x, y));
        }
        return drawn;
    }
    void ExpectSame(const std::array<Drawn, 2>& drawn, const std::string& at)
    {
        EXPECT_EQ(Differences(drawn[0].picture, drawn[1].picture, mWidth), "") << at;
        EXPECT_EQ(Differences(drawn[0].depth, drawn[1].depth, mWidth), "") << at << " (depths)";
        EXPECT_EQ(drawn[0].primitives, drawn[1].primitives) << at;
        EXPECT_EQ(drawn[0].pixels, drawn[1].pixels) << at;
        EXPECT_EQ(drawn[0].nonFinite, drawn[1].nonFinite) << at;
        EXPECT_EQ(drawn[0].fetches, drawn[1].fetches) << at;
    }
};
INSTANTIATE_TEST_SUITE_P(Widths, RasterLists, kEveryWidthAndTarget, WidthNames());

enum class Grid { Free, Centres, Halves };

struct Case {
    const char* name;
    DWORD cull = D3DCULL_NONE;
    bool depth = false;
    bool flat = false;
    bool gouraud = false;   // another colour at each vertex
    bool blend = false;
    bool alphaTest = false;
    bool perspective = false;  // w from 1.1 to 1.9
    Grid grid = Grid::Free;
    double size = 6.0;  // the largest side of a triangle's box, in pixels
    bool oneColour = false;  // every triangle the same colour (with Gouraud, most vertices)
    bool specular = false;   // the specular colour added (its register live, 0 at every vertex)
};

// A coordinate in pixels on the case's grid.
double Coordinate(Grid grid, std::mt19937& random, double lo, double hi)
{
    std::uniform_real_distribution<double> place(lo, hi);
    const double v = place(random);
    switch (grid) {
    case Grid::Free: return std::floor(v * 256.0) / 256.0 + (random() % 4) / 1024.0;
    case Grid::Centres: return std::floor(v) + 0.5;
    case Grid::Halves: {
        // Beside a half of a snapping step: just below, on, or just above it.
        const double step = std::floor(v * 256.0) / 256.0 + 0.5 / 256.0;
        return step + ((int)(random() % 3) - 1) / 65536.0;
    }
    }
    return v;
}

// `count` random triangles, most small, some larger ones and some leaving the target, from a
// few colours so that runs of one colour occur.
// The first colour, the commonest, takes `alpha`.
std::vector<Vertex> RandomTriangles(const Case& c, uint32_t count, uint32_t width, uint32_t height, uint32_t seed,
                                    uint32_t alpha = 0xFF)
{
    std::mt19937 random(seed);
    const uint32_t palette[4] = {alpha << 24 | 0x20A040u, 0x80C03010u, 0x10FFFFFFu, 0xFF0000FFu};
    std::vector<Vertex> v;
    for (uint32_t t = 0; t < count; ++t) {
        const double size = random() % 8 == 0 ? 3.0 * c.size : c.size;
        const double x = Coordinate(c.grid, random, -4.0, width + 2.0), y = Coordinate(c.grid, random, -4.0, height + 2.0);
        const uint32_t colour = c.oneColour ? palette[0] : palette[random() % 8 < 5 ? 0 : random() % 4];
        for (int k = 0; k < 3; ++k) {
            const double px = k == 0 ? x : Coordinate(c.grid, random, x - size / 2, x + size / 2);
            const double py = k == 0 ? y : Coordinate(c.grid, random, y - size / 2, y + size / 2);
            const float z = std::uniform_real_distribution<float>(0.05f, 0.95f)(random);
            uint32_t vertexColour = colour;
            if (c.gouraud)
                vertexColour = c.oneColour && random() % 8 != 0 ? palette[0] : palette[random() % 4];
            v.push_back(At(px, py, width, height, vertexColour, z));
        }
    }
    return v;
}

TEST_P(RasterLists, SmallTrianglesDrawAsTheOneTrianglePathDoes)
{
    const Case cases[] = {
        {"plain"},
        {"cull clockwise", D3DCULL_CW},
        {"cull anticlockwise", D3DCULL_CCW},
        {"depth", D3DCULL_NONE, true},
        {"depth, culled", D3DCULL_CCW, true},
        {"flat, colours differ", D3DCULL_NONE, false, true, true},
        {"Gouraud", D3DCULL_NONE, true, false, true},
        {"blend", D3DCULL_NONE, false, false, false, true},
        {"alpha test", D3DCULL_NONE, true, false, false, false, true},
        {"w from 1.1 to 1.9", D3DCULL_NONE, true, false, false, false, false, true},
        {"edges on pixel centres", D3DCULL_NONE, false, false, false, false, false, false, Grid::Centres},
        {"beside the snapping halves", D3DCULL_CW, false, false, false, false, false, false, Grid::Halves, 3.0},
        {"boxes up to 17 pixels", D3DCULL_NONE, true, false, false, false, false, false, Grid::Free, 17.0},
        {"boxes around 17 pixels", D3DCULL_NONE, false, false, false, false, false, false, Grid::Free, 18.0},
        {"boxes of four pixels, colour runs", D3DCULL_NONE, false, false, false, false, false, false, Grid::Free, 4.0},
        {"boxes of four pixels, culled", D3DCULL_CCW, false, false, false, false, false, false, Grid::Halves, 4.0},
        {"boxes of three pixels, one colour", D3DCULL_NONE, false, false, false, false, false, false, Grid::Free, 3.0, true},
        {"Gouraud, most vertices one colour", D3DCULL_NONE, false, false, true, false, false, false, Grid::Free, 4.0, true},
        {"specular added, Gouraud, most vertices one colour", D3DCULL_NONE, false, false, true, false, false, false, Grid::Free, 4.0, true, true},
    };
    MakeDevice(61, 45, GetParam().target);
    for (const Case& c : cases)
    for (const StageSetUp& stage : kStages)
    for (const uint32_t alpha : kAlphas) {
        PlainStates(Device());
        IDirect3DDevice9* d = Device();
        UseStages(d, stage);
        d->SetRenderState(D3DRS_CULLMODE, c.cull);
        d->SetRenderState(D3DRS_ZENABLE, c.depth);
        d->SetRenderState(D3DRS_ZWRITEENABLE, c.depth);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_SHADEMODE, c.flat ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        d->SetRenderState(D3DRS_ALPHAREF, 0x60);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        d->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        if (c.perspective) {
            // w = z + 1 (z from 0.05 to 0.95), x and y as they are.
            D3DMATRIX projection = {};
            projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = projection.m[3][3] = 1.0f;
            projection.m[2][3] = 1.0f;
            d->SetTransform(D3DTS_PROJECTION, &projection);
        }
        // More vertices than one batch holds, in two draws of different lengths.
        const std::vector<Vertex> first = RandomTriangles(c, 700, mWidth, mHeight, 11, alpha);
        const std::vector<Vertex> second = RandomTriangles(c, 97, mWidth, mHeight, 12, alpha);
        const auto drawn = BothPaths(0xFF102030u, [&] {
            DrawList(d, first);
            DrawList(d, second);
        });
        char at[200];
        std::snprintf(at, sizeof at, "%s, %s, alpha 0x%02X", c.name, stage.name, alpha);
        ExpectSame(drawn, at);
        EXPECT_GT(drawn[0].pixels, 200u) << at;
    }
}

// Small triangles of one colour in a row take the word the stage makes of it, not the
// vertices' word: 24 triangles of two pixels each, from a stream of positions and colours
// (sixteen of them a group in the 512-bit form), give on an X8 target under a plain pass of the
// diffuse colour its word with alpha 0xFF, and under the diffuse colour times the factor the
// products (channels trunc(a b / 255 + 0.5)); every other pixel keeps the clear colour.
TEST_P(RasterLists, TwoPixelTrianglesOfOneColourTakeTheStagesWord)
{
    struct Plain {
        float x, y, z;
        uint32_t colour;
    };
    struct Expected {
        const StageSetUp& stage;
        uint32_t x8, a8;  // the word written on each target
    };
    const Expected cases[] = {{kStages[0], 0xFFFF2010u, 0x80FF2010u}, {kStages[1], 0xFF801008u, 0x80801008u}};
    MakeDevice(32, 24, GetParam().target);
    IDirect3DDevice9* d = Device();
    // Triangle (x, y), (x + 4, y), (x, y + 1) covers the centres (x + 0.5, y + 0.5) and
    // (x + 1.5, y + 0.5): six a row, five pixels apart.
    std::vector<Plain> v;
    for (uint32_t t = 0; t < 24; ++t) {
        const double x = 1.0 + 5.0 * (t % 6), y = 1.0 + 5.0 * (t / 6);
        for (const auto& [px, py] : {std::pair{x, y}, std::pair{x + 4.0, y}, std::pair{x, y + 1.0}})
            v.push_back({ClipX(px, mWidth), ClipY(py, mHeight), 0.5f, 0x80FF2010u});
    }
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer((UINT)(v.size() * sizeof(Plain)), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    void* bytes = nullptr;
    buffer->Lock(0, 0, &bytes, 0);
    std::memcpy(bytes, v.data(), v.size() * sizeof(Plain));
    buffer->Unlock();
    const bool x8 = GetParam().target == D3DFMT_X8R8G8B8;
    for (const Expected& c : cases) {
        PlainStates(d);
        UseStages(d, c.stage);
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->SetStreamSource(0, buffer, 0, sizeof(Plain));
        const auto drawn = BothPaths(0xFF000000u, [&] { ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 24), D3D_OK); });
        ExpectSame(drawn, c.stage.name);
        std::vector<uint32_t> want(mWidth * mHeight, 0xFF000000u);
        for (uint32_t t = 0; t < 24; ++t)
            for (uint32_t k = 0; k < 2; ++k)
                want[(1 + 5 * (t / 6)) * mWidth + 1 + 5 * (t % 6) + k] = x8 ? c.x8 : c.a8;
        EXPECT_EQ(Differences(want, drawn[1].picture, mWidth), "") << c.stage.name;
        EXPECT_EQ(drawn[1].primitives, 24u) << c.stage.name;
        EXPECT_EQ(drawn[1].pixels, 48u) << c.stage.name;
    }
    d->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

class RasterBatch : public test::RasterFixture {};

// A triangle list's vertices are processed a batch at a time, an indexed list's one at a time:
// under a world matrix that turns, scales and moves them and a projection with w from 1.1 to
// 1.9, the same list drawn both ways gives the same pixels and depths.
TEST_F(RasterBatch, AListDrawsAsTheSameIndexedList)
{
    MakeDevice(48, 40);
    PlainStates(Device());
    IDirect3DDevice9* d = Device();
    DepthTestStates(d);
    D3DMATRIX world = {};
    world.m[0][0] = 0.93f;
    world.m[0][1] = 0.21f;
    world.m[1][0] = -0.17f;
    world.m[1][1] = 1.07f;
    world.m[2][2] = 0.8f;
    world.m[3][0] = 0.031f;
    world.m[3][1] = -0.047f;
    world.m[3][2] = 0.05f;
    world.m[3][3] = 1.0f;
    d->SetTransform(D3DTS_WORLD, &world);
    D3DMATRIX projection = {};
    projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = projection.m[3][3] = 1.0f;
    projection.m[2][3] = 1.0f;
    d->SetTransform(D3DTS_PROJECTION, &projection);
    const std::vector<Vertex> v = RandomTriangles(Case{"list"}, 300, mWidth, mHeight, 21);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer((UINT)(v.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    void* bytes;
    buffer->Lock(0, 0, &bytes, 0);
    std::memcpy(bytes, v.data(), v.size() * sizeof(Vertex));
    buffer->Unlock();
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer((UINT)v.size() * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    indices->Lock(0, 0, &bytes, 0);
    for (uint16_t i = 0; i < v.size(); ++i)
        std::memcpy((uint8_t*)bytes + 2 * i, &i, 2);
    indices->Unlock();
    d->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    d->SetIndices(indices);
    d->SetFVF(kVertexFvf);
    std::vector<uint32_t> pictures[2], depths[2];
    for (int indexed = 0; indexed < 2; ++indexed) {
        Clear(0);
        if (indexed)
            ASSERT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, (UINT)v.size(), 0, 300), D3D_OK);
        else
            ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 300), D3D_OK);
        pictures[indexed] = Pixels();
        for (uint32_t y = 0; y < mHeight; ++y)
            for (uint32_t x = 0; x < mWidth; ++x)
                depths[indexed].push_back(DepthWord(x, y));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(depths[0], depths[1]);
    EXPECT_GT(std::count_if(pictures[0].begin(), pictures[0].end(), [](uint32_t w) { return w != 0; }), 200);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    buffer->Release();
    indices->Release();
}

// An indexed draw works out each vertex's screen place once for every triangle that shares it:
// a jittered grid of Gouraud vertices under w = z + 1, one of them not finite, one behind the
// near plane and one far outside, drawn by index as a list (16- and 32-bit indices), a strip
// and a fan gives the pixels, depths and counts of the same vertices drawn in order.
TEST_F(RasterBatch, IndexedDrawsOfSharedVerticesDrawAsTheVerticesInOrder)
{
    MakeDevice(48, 40);
    PlainStates(Device());
    IDirect3DDevice9* d = Device();
    DepthTestStates(d);
    D3DMATRIX projection = {};
    projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = projection.m[3][3] = 1.0f;
    projection.m[2][3] = 1.0f;
    d->SetTransform(D3DTS_PROJECTION, &projection);
    constexpr uint32_t kSide = 8;
    std::mt19937 random(11);
    std::vector<Vertex> grid;
    for (uint32_t j = 0; j < kSide; ++j)
        for (uint32_t i = 0; i < kSide; ++i) {
            const double px = i * 7.5 - 4.0 + (random() % 512) / 256.0, py = j * 6.5 - 3.0 + (random() % 512) / 256.0;
            grid.push_back(At(px, py, mWidth, mHeight, 0xFF000000u | (random() & 0xFFFFFFu),
                              0.05f + (float)(random() % 900) / 1000.0f));
        }
    grid[9].x = std::numeric_limits<float>::quiet_NaN();
    grid[20].z = -0.5f;
    grid[43].x = ClipX(-5000.0, mWidth);
    std::vector<uint32_t> list, strip, fan;
    for (uint32_t j = 0; j + 1 < kSide; ++j)
        for (uint32_t i = 0; i + 1 < kSide; ++i) {
            const uint32_t a = j * kSide + i;
            list.insert(list.end(), {a, a + 1, a + kSide, a + 1, a + kSide + 1, a + kSide});
        }
    for (uint32_t j = 0; j + 1 < kSide; j += 2)
        for (uint32_t i = 0; i < kSide; ++i)
            strip.insert(strip.end(), {j * kSide + i, (j + 1) * kSide + i});
    fan = {3 * kSide + 3, 2 * kSide + 2, 2 * kSide + 3, 2 * kSide + 4, 3 * kSide + 4, 4 * kSide + 4,
           4 * kSide + 3, 4 * kSide + 2, 3 * kSide + 2, 2 * kSide + 2, 1 * kSide + 1, 1 * kSide + 5};
    struct Draw {
        D3DPRIMITIVETYPE type;
        const std::vector<uint32_t>* indices;
        bool wide;
    };
    const Draw draws[] = {{D3DPT_TRIANGLELIST, &list, false}, {D3DPT_TRIANGLELIST, &list, true},
                          {D3DPT_TRIANGLESTRIP, &strip, false}, {D3DPT_TRIANGLEFAN, &fan, true}};
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer((UINT)(grid.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr),
              D3D_OK);
    void* bytes;
    buffer->Lock(0, 0, &bytes, 0);
    std::memcpy(bytes, grid.data(), grid.size() * sizeof(Vertex));
    buffer->Unlock();
    for (const Draw& draw : draws) {
        const std::vector<uint32_t>& index = *draw.indices;
        const UINT count = draw.type == D3DPT_TRIANGLELIST ? (UINT)index.size() / 3 : (UINT)index.size() - 2;
        IDirect3DIndexBuffer9* indices = nullptr;
        const UINT size = draw.wide ? 4 : 2;
        ASSERT_EQ(d->CreateIndexBuffer((UINT)index.size() * size, 0, draw.wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                       D3DPOOL_MANAGED, &indices, nullptr),
                  D3D_OK);
        indices->Lock(0, 0, &bytes, 0);
        for (size_t k = 0; k < index.size(); ++k) {
            const uint16_t half = (uint16_t)index[k];
            std::memcpy((uint8_t*)bytes + size * k, draw.wide ? (const void*)&index[k] : (const void*)&half, size);
        }
        indices->Unlock();
        std::vector<Vertex> inOrder;
        for (uint32_t k : index)
            inOrder.push_back(grid[k]);
        std::vector<uint32_t> pictures[2], depths[2];
        uint64_t nonFinite[2];
        for (int indexed = 0; indexed < 2; ++indexed) {
            Clear(0);
            const uint64_t before = Counts()[os::raster::Check::NonFinitePosition];
            if (indexed) {
                d->SetStreamSource(0, buffer, 0, sizeof(Vertex));
                d->SetIndices(indices);
                d->SetFVF(kVertexFvf);
                ASSERT_EQ(d->DrawIndexedPrimitive(draw.type, 0, 0, (UINT)grid.size(), 0, count), D3D_OK);
            } else {
                DrawList(d, inOrder, draw.type);
            }
            nonFinite[indexed] = Counts()[os::raster::Check::NonFinitePosition] - before;
            pictures[indexed] = Pixels();
            for (uint32_t y = 0; y < mHeight; ++y)
                for (uint32_t x = 0; x < mWidth; ++x)
                    depths[indexed].push_back(DepthWord(x, y));
        }
        const int type = (int)draw.type;
        EXPECT_EQ(pictures[0], pictures[1]) << type;
        EXPECT_EQ(depths[0], depths[1]) << type;
        EXPECT_EQ(nonFinite[0], nonFinite[1]) << type;
        EXPECT_GT(std::count_if(pictures[0].begin(), pictures[0].end(), [](uint32_t w) { return w != 0; }), 50) << type;
        d->SetIndices(nullptr);
        indices->Release();
    }
    d->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

// Positions that are not finite, and ones beyond the planes, among small triangles in one draw:
// the same pixels, and each triangle with such a position counted once.
TEST_P(RasterLists, NonFiniteAndClippedVerticesAmongSmallTriangles)
{
    MakeDevice(40, 30, GetParam().target);
    PlainStates(Device());
    const Case c{"mixed"};
    std::vector<Vertex> v = RandomTriangles(c, 300, mWidth, mHeight, 5);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    v[4].x = nan;       // triangle 1
    v[9].y = inf;       // triangle 3
    v[10].z = -inf;     // triangle 3 again
    v[30].z = -0.5f;    // triangle 10, behind the near plane: clipped
    v[61].x = 40.0f;    // triangle 20, far outside the guard band
    v[200].z = nan;     // triangle 66
    const auto drawn = BothPaths(0, [&] { DrawList(Device(), v); });
    ExpectSame(drawn, "mixed");
    EXPECT_EQ(drawn[1].nonFinite, 3u);
}


// Small triangles of one colour in a grid, as dense meshes give them, from vertices of a
// position and a colour alone (16 bytes): jittered, of both windings, some of no area, some past
// the target's edges, a few of another colour, a few with a position that is not finite, whose
// w overflows, or that lies far outside, and a few with depths on and just past the near and
// far planes; under each culling, with w 1 and w = 2z + 1.
// Every path gives the same pixels and counts.
TEST_P(RasterLists, GridsOfSmallTrianglesFromPositionsAndColours)
{
    struct Plain {
        float x, y, z;
        uint32_t colour;
    };
    MakeDevice(67, 53, GetParam().target);
    std::mt19937 random(7);
    std::vector<Plain> v;
    for (uint32_t t = 0; t < 1000; ++t) {
        const uint32_t cell = t % 168;  // 14 x 12 cells of 5 pixels, from beyond the top left
        const double x = (cell % 14) * 5.0 - 3.0 + (random() % 512) / 256.0;
        const double y = (cell / 14) * 5.0 - 2.0 + (random() % 512) / 256.0;
        double px[3] = {x, x + 4, x}, py[3] = {y, y, y + 4};
        switch (random() % 8) {
        case 0: std::swap(px[1], px[2]), std::swap(py[1], py[2]); break;  // the other winding
        case 1: px[2] = x + 2, py[2] = y; break;                           // no area
        case 2: px[1] = x + 3.25, py[2] = y + 2.75; break;
        default: break;
        }
        const uint32_t colour = random() % 32 == 0 ? 0xFF0000FFu : 0xFF20A040u;
        const float z = (float)(random() % 1000) / 1000.0f;
        for (int k = 0; k < 3; ++k)
            v.push_back({ClipX(px[k], mWidth), ClipY(py[k], mHeight), z, colour});
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    v[3 * 40].x = nan;
    v[3 * 77 + 1].y = -inf;
    v[3 * 245 + 2].z = 3e38f;  // where w = 2z + 1, w overflows (z finite): a triangle about the centre
    v[3 * 302].x = 1e30f;
    v[3 * 555 + 1].z = -0.25f;
    // Depths on and beside the near and far planes where w is 1 (a whole triangle each): on
    // them it lies inside, past them it is clipped.
    const float planes[] = {0.0f, -0.0f, 1.0f, std::nextafter(1.0f, 2.0f), -std::numeric_limits<float>::denorm_min()};
    for (size_t k = 0; k < std::size(planes); ++k)
        for (int j = 0; j < 3; ++j)
            v[3 * (600 + 17 * k) + j].z = planes[k];
    for (const StageSetUp& stage : kStages)
    for (const uint32_t alpha : kAlphas)
    for (int perspective = 0; perspective < 2; ++perspective)
    for (DWORD cull : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}) {
        PlainStates(Device());
        IDirect3DDevice9* d = Device();
        UseStages(d, stage);
        d->SetRenderState(D3DRS_CULLMODE, cull);
        if (perspective) {
            D3DMATRIX projection = {};
            projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = projection.m[3][3] = 1.0f;
            projection.m[2][3] = 2.0f;
            d->SetTransform(D3DTS_PROJECTION, &projection);
        }
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        std::vector<Plain> coloured = v;
        for (Plain& p : coloured)
            p.colour = (p.colour & 0xFFFFFFu) | alpha << 24;
        const auto drawn = BothPaths(0xFF102030u, [&] {
            ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)coloured.size() / 3, coloured.data(), sizeof(Plain)),
                      D3D_OK);
        });
        char at[200];
        std::snprintf(at, sizeof at, "%s, alpha 0x%02X, perspective %d, cull %u", stage.name, alpha, perspective,
                      (unsigned)cull);
        ExpectSame(drawn, at);
        EXPECT_EQ(drawn[0].nonFinite, perspective ? 3u : 2u) << at;
        EXPECT_GT(drawn[0].primitives, 100u) << at;
    }
}

// Lists of every length from 1 to 70 triangles (the last group of a vector's worth short by
// each count, and past a batch's 64), of triangles placed on the edges of a viewport inside the
// target: boxes of 3 to 5 columns and rows starting on and beside the clip rectangle's last
// four columns and its other edges, boxes of 17 pixels and just past, slivers, pixels, no area,
// both windings, and some with a vertex behind the near plane or far past the guard band; from
// positions and colours alone (their words) and with texture coordinates (the floats), under
// each culling. The batches draw what the one-triangle path draws.
TEST_P(RasterLists, ListsOfEveryLengthOnTheClipEdges)
{
    struct Plain {
        float x, y, z;
        uint32_t colour;
    };
    MakeDevice(48, 36, GetParam().target);
    IDirect3DDevice9* d = Device();
    PlainStates(d);
    const D3DVIEWPORT9 viewport = {5, 3, 37, 29, 0.0f, 1.0f};
    // The corners of each shape from its place, in pixels.
    const double shapes[][6] = {
        {0, 0, 4, 0, 0, 4},          {0, 0, 0, 4, 4, 0},        // four columns, both windings
        {0, 0, 3.2, 0, 0, 3.2},      {0, 0, 5, 0, 0, 5},        // three, five
        {0.4, 0.4, 1.6, 0.4, 0.4, 1.6},                          // one pixel
        {0, 0, 4, 0.1, 0, 0.2},                                  // a sliver
        {0, 0, 2, 2, 4, 4},                                      // no area
        {0, 0, 17, 0, 0, 17},        {0, 0, 17.01, 0, 0, 1},    // 17 pixels, and just past
        {0, 0, 4, 4, 0, 4},          {0, 0, 1, 3.5, 3.7, 1.2},
    };
    const double left = viewport.X, top = viewport.Y, right = left + viewport.Width, bottom = top + viewport.Height;
    const double xs[] = {left - 5, left - 2.5, left - 0.5, left + 0.5, 14.3, right - 4.5, right - 4, right - 3.5,
                         right - 3, right - 1, right + 0.5};
    const double ys[] = {top - 4.5, top - 0.5, top + 0.25, 17.6, bottom - 4, bottom - 3.5, bottom - 0.5, bottom + 1};
    auto clipX = [&](double px) { return (float)((px - left) / viewport.Width * 2.0 - 1.0); };
    auto clipY = [&](double py) { return (float)(1.0 - (py - top) / viewport.Height * 2.0); };
    constexpr uint32_t kMost = 70;
    std::vector<Plain> words;
    std::vector<Vertex> floats;
    for (uint32_t t = 0; t < kMost; ++t) {
        const double* shape = shapes[t % std::size(shapes)];
        const double x = xs[(t * 7) % std::size(xs)], y = ys[(t * 5) % std::size(ys)];
        const uint32_t colour = t % 11 == 10 ? 0xFF0000FFu : 0xFF20A040u;
        for (int k = 0; k < 3; ++k) {
            Plain p{clipX(x + shape[2 * k]), clipY(y + shape[2 * k + 1]), 0.5f, colour};
            if (t % 13 == 12 && k == 1)
                p.z = -0.1f;  // behind the near plane: clipped
            if (t % 17 == 16 && k == 2)
                p.x = 40.0f;  // far past the guard band
            words.push_back(p);
            floats.push_back({p.x, p.y, p.z, p.colour, 0.25f, 0.75f});
        }
    }
    for (DWORD cull : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW})
    for (int fromFloats = 0; fromFloats < 2; ++fromFloats) {
        uint64_t drawnAtMost = 0;
        for (uint32_t count = 1; count <= kMost; ++count) {
            d->SetViewport(&viewport);
            d->SetRenderState(D3DRS_CULLMODE, cull);
            const auto drawn = BothPaths(0xFF102030u, [&] {
                if (fromFloats) {
                    d->SetFVF(kVertexFvf);
                    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, floats.data(), sizeof(Vertex)), D3D_OK);
                } else {
                    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
                    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, words.data(), sizeof(Plain)), D3D_OK);
                }
            });
            char at[120];
            std::snprintf(at, sizeof at, "%u triangles, cull %u, %s", count, (unsigned)cull,
                          fromFloats ? "floats" : "words");
            ExpectSame(drawn, at);
            drawnAtMost = drawn[0].primitives;
        }
        EXPECT_GT(drawnAtMost, 12u);
    }
    const D3DVIEWPORT9 full = {0, 0, mWidth, mHeight, 0.0f, 1.0f};
    d->SetViewport(&full);
}

// A list of small triangles from a vertex buffer of positions and colours that ends before the
// draw's last vertex: in the first batch, on a batch's edge, inside a vertex of a later batch,
// or not at all. The triangles whose three vertices lie inside it are drawn, each of the others
// is counted once as a fetch past its stream, on every path.
TEST_P(RasterLists, AStreamEndingBeforeTheListsLastVertex)
{
    struct Plain {
        float x, y, z;
        uint32_t colour;
    };
    MakeDevice(40, 30, GetParam().target);
    PlainStates(Device());
    IDirect3DDevice9* d = Device();
    constexpr uint32_t kTriangles = 400;
    std::vector<Plain> v;
    for (uint32_t t = 0; t < kTriangles; ++t) {
        const uint32_t cell = t % 48;  // 8 x 6 cells of 5 pixels, drawn over again
        const double x = (cell % 8) * 5.0 + 0.3 + (t / 48) * 0.11, y = (cell / 8) * 5.0 + 0.7;
        const double px[3] = {x, x + 4, x}, py[3] = {y, y, y + 4};
        const uint32_t colour = 0xFF20A040u + (t / 48);
        for (int k = 0; k < 3; ++k)
            v.push_back({ClipX(px[k], mWidth), ClipY(py[k], mHeight), 0.5f, colour});
    }
    constexpr UINT kBatch = os::raster::detail::Pipeline::kListBatch;
    const UINT sizes[] = {100 * sizeof(Plain) + 8, kBatch * sizeof(Plain), (3 * kBatch + 7) * sizeof(Plain) + 5,
                          (UINT)(v.size() * sizeof(Plain))};
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    for (const UINT bytes : sizes) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        ASSERT_EQ(d->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        void* at = nullptr;
        buffer->Lock(0, 0, &at, 0);
        std::memcpy(at, v.data(), bytes);
        buffer->Unlock();
        d->SetStreamSource(0, buffer, 0, sizeof(Plain));
        const uint32_t whole = bytes / sizeof(Plain) / 3;
        const auto drawn = BothPaths(0xFF102030u, [&] {
            ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles), D3D_OK);
        });
        const std::string where = "bytes " + std::to_string(bytes);
        ExpectSame(drawn, where);
        EXPECT_EQ(drawn[1].primitives, whole) << where;
        EXPECT_EQ(drawn[1].fetches, kTriangles - whole) << where;
        d->SetStreamSource(0, nullptr, 0, 0);
        buffer->Release();
    }
}

// Vertices processed a range at a time give the floats of the one-vertex path, bit for bit, for
// a position with one colour, with two, and with the colours left to their defaults, also from
// a stream whose floats are not aligned, with positions that are infinite or NaN, for ranges of
// every length from every first vertex, in each width; a stream that ends inside a vertex stops
// the range where single fetches start to fail.
using RasterVertexRange = EachWidth<::testing::Test>;
INSTANTIATE_TEST_SUITE_P(Widths, RasterVertexRange, kEveryWidth, WidthNames());

TEST_P(RasterVertexRange, ARangeGivesTheSingleVertexFloats)
{
    using namespace os::raster::detail;
    UseWidth(GetParam());
    struct Format {
        DWORD fvf;
        uint32_t stride;
        uint32_t liveColours;  // the first one or two colour registers
    };
    const Format formats[] = {
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, 1},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 20, 2},
        {D3DFVF_XYZ, 12, 2},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, 2},
    };
    D3DMATRIX world = {}, projection = {};
    world.m[0][0] = 0.93f;
    world.m[0][1] = 0.21f;
    world.m[1][0] = -0.17f;
    world.m[1][1] = 1.07f;
    world.m[2][2] = 0.8f;
    world.m[2][3] = 0.3f;
    world.m[3][0] = 0.031f;
    world.m[3][1] = -0.047f;
    world.m[3][2] = 0.05f;
    world.m[3][3] = 1.0f;
    projection.m[0][0] = 1.3f;
    projection.m[1][1] = 0.7f;
    projection.m[2][2] = 1.01f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -0.11f;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-3.0f, 3.0f);
    constexpr uint32_t kCount = 37;
    for (const Format& f : formats) {
        std::vector<uint8_t> bytes((size_t)kCount * f.stride);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const bool position = (i % f.stride) < 12;
            const uint32_t word = position ? 0 : (uint32_t)random();
            float value = place(random);
            if (i % 44 == 20)
                value = (i / 44) % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
            std::memcpy(&bytes[i], position ? (const void*)&value : (const void*)&word, 4);
        }
        std::vector<uint8_t> shifted(bytes.size() + 1);
        std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
        for (const uint64_t size : {(uint64_t)bytes.size(), (uint64_t)bytes.size() - 3})
        for (const uint8_t* start : {bytes.data(), shifted.data() + 1}) {
            DrawPacket packet;
            packet.fvf = f.fvf;
            packet.streams[0] = {start, size, f.stride};
            packet.world = &world;
            packet.projection = &projection;
            VertexInput input;
            os::raster::Check failed;
            ASSERT_TRUE(ReadVertexInput(packet, &input, &failed));
            bool wanted[kVaryingCount] = {};
            for (uint32_t k = 0; k < 4 * f.liveColours; ++k)
                wanted[k] = true;
            VertexLayout layout;
            layout.SetLive(wanted);
            VertexProcessor processor;
            processor.Prepare(packet, input, layout);
            std::vector<float> range((size_t)kCount * layout.stride), single(layout.stride);
            const uint32_t good = processor.ProcessRange(0, kCount, range.data());
            uint32_t fetched = 0;
            for (uint32_t i = 0; i < kCount; ++i) {
                if (!processor.Process(i, single.data()))
                    continue;
                ++fetched;
                EXPECT_EQ(std::memcmp(single.data(), &range[(size_t)i * layout.stride], layout.stride * sizeof(float)), 0)
                    << "fvf " << f.fvf << " vertex " << i;
            }
            EXPECT_EQ(good, fetched) << "fvf " << f.fvf;
            EXPECT_EQ(good, size == bytes.size() ? kCount : kCount - 1) << "fvf " << f.fvf;
            // Shorter ranges from later vertices: the same floats where they start.
            for (uint32_t first = 1; first < 6; ++first)
                for (uint32_t n = 1; n <= 9; ++n) {
                    std::vector<float> part((size_t)n * layout.stride);
                    const uint32_t made = processor.ProcessRange(first, n, part.data());
                    ASSERT_EQ(made, std::min(n, good - first));
                    EXPECT_EQ(std::memcmp(part.data(), &range[(size_t)first * layout.stride],
                                          (size_t)made * layout.stride * sizeof(float)), 0)
                        << "fvf " << f.fvf << " from " << first << ", " << n;
                }
        }
    }
}

} // namespace
