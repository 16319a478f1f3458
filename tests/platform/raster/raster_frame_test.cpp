// A whole frame against the slow double-precision reference: textured, Gouraud-coloured quads
// in perspective, overlapping in depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "RasterDraws.h"
#include "support/PngPictures.h"
#include "support/RasterFixture.h"
#include "support/RasterReference.h"

namespace {

using namespace raster_test;

// The test builds one scene twice, as float vertices for the device and as double-precision
// clip-space corners for the reference renderer, and compares the two pictures pixel by pixel.
// Both take their triangles from the same loop, so order, shared edges and colours agree and only
// the arithmetic differs. The device draws the scene twice to show that the result repeats, and
// the saved PNG is read back against the first frame.
class RasterFrame : public test::RasterFixture {};

TEST_F(RasterFrame, ATexturedGouraudQuadSetMatchesTheReference)
{
    MakeDevice(128, 128, D3DFMT_A8R8G8B8);
    PlainStates(Device());
    // w is the input z; depth 0..1 for z 1..4.
    D3DMATRIX projection;
    // A point at z comes out with w = z and depth (4/3 z - 4/3) / z. For z = 2 that is (8/3 - 4/3)
    // / 2 = 2/3.
    projection.m[0][0] = projection.m[1][1] = 1.0f;
    projection.m[2][2] = 4.0f / 3.0f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -4.0f / 3.0f;
    Device()->SetTransform(D3DTS_PROJECTION, &projection);
    DepthTestStates(Device());
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);

    // The fixed seed makes the scene repeatable, but texels, planes and colours all draw from this
    // one generator. An extra draw anywhere changes everything after it.
    std::mt19937 random(42);
    test::ReferenceTexture reference;
    reference.width = reference.height = 16;
    reference.bgra.resize(16 * 16 * 4);
    for (uint8_t& b : reference.bgra)
        b = (uint8_t)(random() % 256);
    // The copy ignores the pitch, so it relies on rows of 16 texels lying 64 bytes apart.
    IDirect3DTexture9* texture = MakeTexture(Device(), 16, 16, D3DFMT_A8R8G8B8, 1,
                                             [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) {
                                                 std::memcpy(bits, reference.bgra.data(), reference.bgra.size());
                                             });
    Device()->SetTexture(0, texture);

    // Planar quads z = cz + a (x - cx) + b (y - cy) in view space; corners' colours at random.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vertex> vertices;
    std::vector<test::ReferenceVertex> corners;
    for (int q = 0; q < 9; ++q) {
        // Centres and half sizes scale with cz, because the division by w takes that factor out
        // again. On the screen a level quad's centre lies within 0.8 of the middle and its half
        // size is 0.2 to 0.7, so some reach past the target's edge at 1 and are cut there.
        const double cz = 1.4 + 2.2 * unit(random), cx = (unit(random) - 0.5) * 1.6 * cz,
                     cy = (unit(random) - 0.5) * 1.6 * cz;
        const double sx = (0.2 + 0.5 * unit(random)) * cz, sy = (0.2 + 0.5 * unit(random)) * cz;
        const double a = (unit(random) - 0.5) * 0.8, b = (unit(random) - 0.5) * 0.8;
        test::ReferenceVertex c[4];
        const double dx[4] = {-1, 1, -1, 1}, dy[4] = {1, 1, -1, -1};
        for (int i = 0; i < 4; ++i) {
            const float x = (float)(cx + dx[i] * sx), y = (float)(cy + dy[i] * sy);
            // Keeps each corner between the near plane at 1 and the far plane at 4. A clamped
            // corner leaves the quad's plane, which does no harm as both renderers get the same
            // corner.
            const float z = (float)std::clamp(cz + a * (x - cx) + b * (y - cy), 1.05, 3.95);
            const uint32_t colour = 0xFF000000u | (uint32_t)(random() & 0xFFFFFF);
            const float u = dx[i] > 0 ? 2.0f : 0.0f, v = dy[i] > 0 ? 0.0f : 2.0f;
            vertices.push_back({x, y, z, colour, u, v});
            // What the projection makes of it, in double.
            c[i] = {{(double)x, (double)y, 4.0 / 3.0 * z - 4.0 / 3.0, (double)z},
                    {((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0, 1.0},
                    {u, v}};
        }
        corners.insert(corners.end(), c, c + 4);
    }
    // Two triangles a quad: 0 1 2, 1 3 2.
    std::vector<Vertex> list;
    test::ReferenceRenderer expected(128, 128, 0);
    // The corners run top left, top right, bottom left, bottom right, so both halves wind the same
    // way and share the edge from 1 to 2.
    const int halves[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (size_t q = 0; q < vertices.size(); q += 4)
        for (const int* t : halves) {
            test::ReferenceVertex r[3];
            for (int i = 0; i < 3; ++i) {
                list.push_back(vertices[q + t[i]]);
                r[i] = corners[q + t[i]];
            }
            expected.Triangle(r, &reference);
        }
    std::vector<uint32_t> frames[2];
    for (auto& frame : frames) {
        Clear(0);
        DrawList(Device(), list);
        frame = Pixels();
    }
    SavePicture("frame");
    EXPECT_EQ(frames[0], frames[1]);
    // The picture for people to look at reads back as the frame (without alpha).
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> picture;
    ASSERT_TRUE(test::ReadPng(test::TestOutputPath("frame.png"), &width, &height, &picture));
    ASSERT_EQ(width, 128u);
    ASSERT_EQ(height, 128u);
    for (size_t i = 0; i < frames[0].size(); ++i) {
        uint32_t word;
        std::memcpy(&word, &picture[i * 4], 4);
        ASSERT_EQ(word, frames[0][i] | 0xFF000000u) << i;
    }
    int beyond = 0, beyondInside = 0;
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            const uint32_t got = frames[0][y * 128 + x], want = expected.Pixels()[y * 128 + x];
            int worst = 0;
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs((int)((got >> (8 * c)) & 0xFF) - (int)((want >> (8 * c)) & 0xFF)));
            // The worst channel decides: 0x80 against 0x82 passes, 0x80 against 0x83 counts as
            // beyond.
            if (worst > 2) {
                ++beyond;
                beyondInside += !expected.OnEdge(x, y);
            }
        }
    // Coverage on an edge may differ between float and double, so 81 of the 16384 pixels may be
    // off, but none away from an edge.
    EXPECT_LE(beyond, 128 * 128 / 200) << "pixels beyond 2 per channel";
    EXPECT_EQ(beyondInside, 0) << "pixels beyond 2 per channel away from edges";
    Device()->SetTexture(0, nullptr);
    texture->Release();
}

} // namespace
