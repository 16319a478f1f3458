// The pipeline's row kernels under each vector target against the plain per-pixel arithmetic:
// row parts of every length up to past half a row, planes alone and in pairs, perspective,
// values that are not finite, and nothing written past the last group of four.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/raster/RasterInternal.h"
#include "platform/raster/RasterPipelineRows.h"
#include "support/VectorTargets.h"

namespace {

using namespace os::raster::detail;
using os::d3dx::kPixelRowLength;
using Pixel = os::d3dx::PixelQuadRegisters::Pixel;
// Floats from one pixel's register to the same register of the next, which lets the tests walk the
// register rows as flat float arrays.
constexpr size_t kStride = sizeof(Pixel) / sizeof(float);

// Results are compared as bit patterns because float equality would fail two identical NaNs and
// let -0.0 pass for 0.0.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class RasterRowKernels : public test::EachVectorTarget<::testing::Test> {};
// Without an instantiation the TEST_P bodies below would have no target to run under.
INSTANTIATE_TEST_SUITE_P(Targets, RasterRowKernels, test::EveryVectorTarget(), test::VectorTargetNames());

// Planes along a row part: the offsets start + i (exact), each component row + dx x offset, in
// perspective times 1 / (qRow + qdx x offset); the offsets into px when it is given.
TEST_P(RasterRowKernels, RowRegistersAreThePerPixelValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each plane is its value at offset 0, its change per pixel and the float it fills, counted
    // from v[0].x. qRow and qdx affect the expected values only when perspective is set.
    struct Case {
        std::vector<RowPlane> planes;
        bool perspective;
        float qRow, qdx;
    };
    // In the last case q = -1.5 + 0.0625 x offset changes sign at offset 24: from start 0.5, pixel
    // 23 has q -0.03125 and w -32, pixel 24 has q 0.03125 and w 32.
    const Case cases[] = {
        {{{0.25f, 0.125f, 8}, {-3.5f, 0.0078125f, 9}}, false, 0, 0},            // a pair
        {{{1.0f, -0.3f, 0}, {0.7f, 0.01f, 2}, {5.0f, 1.7f, 13}}, false, 0, 0},  // singles
        {{{0.4f, 0.02f, 0}, {0.1f, 0.3f, 1}, {2.0f, -0.01f, 2}, {9.0f, 0.5f, 12}, {-1.0f, 0.25f, 13}}, true, 0.8f,
         0.013f},
        {{{nan, 0.5f, 8}, {1.0f, inf, 9}, {-inf, 0.0f, 12}}, false, 0, 0},
        {{{1.0f, 0.5f, 8}, {2.0f, nan, 9}}, true, 0.0f, 0.0f},  // 1 / 0
        {{{1.0f, 0.5f, 8}, {2.0f, 0.75f, 9}}, true, -1.5f, 0.0625f},
    };
    std::vector<Pixel> pixels(kPixelRowLength);
    alignas(16) float px[kPixelRowLength];
    for (const Case& c : cases)
        for (uint32_t n = 1; n <= 70; ++n)
            for (const float start : {0.5f, -37.25f + 1.0f / 256, 1000.5f}) {
                // Even lengths ask for the offsets and odd ones pass null, so both forms run from
                // each start.
                const bool offsets = n % 2 == 0;
                SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << ", " << n << " pixels from " << start);
                // The expected pixels get the same fill, so a float the kernel should leave alone
                // compares equal only if it was not written.
                std::memset(static_cast<void*>(pixels.data()), 0xA5, pixels.size() * sizeof(Pixel));
                // The kernel works in whole groups of four: 5 pixels make 2 groups, and 8 pixels
                // are written. The buffers must have room for the rounded-up count.
                const uint32_t groups = (n + 3) / 4;
                std::fill(std::begin(px), std::end(px), -7.0f);
                RowPlaneRegisters(c.planes.data(), (uint32_t)c.planes.size(), start, groups, c.perspective, c.qRow,
                                  c.qdx, offsets ? px : nullptr, &pixels[0].v[0].x);
                std::vector<Pixel> want(kPixelRowLength);
                std::memset(static_cast<void*>(want.data()), 0xA5, want.size() * sizeof(Pixel));
                // Runs to the end of the last group, not to n, because the padding pixels hold
                // computed values too.
                for (uint32_t i = 0; i < 4 * groups; ++i) {
                    const float o = start + (float)i;
                    // The reciprocal is taken first and multiplied in afterwards. Dividing v by q
                    // directly can round differently and would break the bit comparison.
                    const float w = 1.0f / (c.qRow + c.qdx * o);
                    for (const RowPlane& p : c.planes) {
                        const float v = p.row + p.dx * o;
                        (&want[i].v[0].x)[p.component] = c.perspective ? v * w : v;
                    }
                }
                // Only the first n offsets are checked; what the kernel leaves in px for the
                // padding pixels is not pinned down.
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(Bits(px[i]), Bits(offsets ? start + (float)i : -7.0f)) << "offset " << i;
                // Pixels past the part's last four are left as they were.
                for (uint32_t i = 0; i < kPixelRowLength; ++i) {
                    const float* got = &pixels[i].v[0].x;
                    const float* expected = &want[i].v[0].x;
                    // Compares every float of the pixel, so a write to a component that no plane
                    // names also fails.
                    for (size_t k = 0; k < kStride; ++k)
                        ASSERT_EQ(Bits(got[k]), Bits(expected[k])) << "pixel " << i << " float " << k;
                }
            }
}

// A coordinate row's sets: four floats a pixel, planes or constants, as the row registers.
TEST_P(RasterRowKernels, CoordinateRowsAreThePerPixelValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<CoordSources> cases;
    // Fills in both a plane and a constant for each component, so reading the wrong source gives a
    // wrong number. Component 1, for example, has row 2.0, dx -0.01 and value -1.
    auto make = [](std::initializer_list<bool> planes, bool perspective) {
        CoordSources s{};
        int k = 0;
        for (bool p : planes) {
            s.plane[k] = p;
            s.row[k] = 0.3f + 1.7f * (float)k;
            s.dx[k] = 0.01f - 0.02f * (float)k;
            s.value[k] = -2.0f + (float)k;
            ++k;
        }
        s.perspective = perspective;
        s.qRow = 0.9f;
        s.qdx = 0.0123f;
        return s;
    };
    cases.push_back(make({true, true, false, false}, false));
    cases.push_back(make({true, false, true, false}, false));
    cases.push_back(make({false, false, false, false}, false));
    cases.push_back(make({true, true, true, true}, true));
    // Mixes planes and constants in perspective: the constants must come out as they are, not
    // multiplied by w.
    cases.push_back(make({true, true, false, false}, true));
    // One NaN sits in a plane and one in a constant; components 0 and 3 must still come out
    // finite.
    CoordSources odd = make({true, true, false, true}, false);
    odd.row[1] = nan;
    odd.value[2] = nan;
    cases.push_back(odd);
    std::vector<float> out(4 * kPixelRowLength);
    alignas(16) float px[kPixelRowLength];
    for (const CoordSources& s : cases)
        for (uint32_t n = 1; n <= 70; ++n)
            for (const bool offsets : {false, true}) {
                SCOPED_TRACE(testing::Message() << "case " << (&s - cases.data()) << ", " << n << " pixels");
                // At this start q is about 0.65 and it grows along the row, so the perspective
                // cases here never divide by zero.
                const float start = -20.5f + 3.0f / 256;
                std::fill(out.begin(), out.end(), -7.0f);
                std::fill(std::begin(px), std::end(px), -7.0f);
                const uint32_t groups = (n + 3) / 4;
                CoordRowGroups(s, start, groups, out.data(), offsets ? px : nullptr);
                for (uint32_t i = 0; i < kPixelRowLength; ++i) {
                    const float o = start + (float)i;
                    const float w = 1.0f / (s.qRow + s.qdx * o);
                    for (int k = 0; k < 4; ++k) {
                        float want = -7.0f;
                        // Pixels of the last group past n are expected to be filled; from 4 x
                        // groups on, the -7 must survive.
                        if (i < 4 * groups) {
                            want = s.value[k];
                            if (s.plane[k])
                                want = s.perspective ? (s.row[k] + s.dx[k] * o) * w : s.row[k] + s.dx[k] * o;
                        }
                        ASSERT_EQ(Bits(out[4 * i + k]), Bits(want)) << "pixel " << i << " component " << k;
                    }
                    if (offsets && i < n) {
                        ASSERT_EQ(Bits(px[i]), Bits(o)) << "offset " << i;
                    }
                }
                if (!offsets) {
                    ASSERT_EQ(px[0], -7.0f);
                }
            }
}

// A small triangle's rows: bit x of row r set when no edge function e + r stepY - x stepX is
// negative, for every width of 1 to 16 columns.
TEST_P(RasterRowKernels, SmallTriangleRowsAreTheEdgeFunctionsSigns)
{
    std::mt19937 random(31);
    // With these ranges an edge value stays within 600000 + 17 x 70000 + 15 x 70000 = 2840000 in
    // magnitude, so the 32-bit sums cannot overflow.
    std::uniform_int_distribution<int32_t> value(-600000, 600000), step(-70000, 70000);
    for (int t = 0; t < 200; ++t)
        for (int32_t columns = 1; columns <= 16; ++columns) {
            // Cycles through 1 to 18 rows; the size of inside below must cover the largest.
            const int32_t rows = 1 + t % 18;
            int32_t e[3], stepX[3], stepY[3];
            for (int i = 0; i < 3; ++i) {
                e[i] = value(random);
                stepX[i] = step(random);
                stepY[i] = step(random);
            }
            uint32_t inside[18];
            SmallTriangleRows(e, stepX, stepY, columns, rows, inside);
            for (int32_t r = 0; r < rows; ++r) {
                uint32_t want = 0;
                for (int32_t x = 0; x < columns; ++x) {
                    bool in = true;
                    // Zero counts as inside: with e 10 and stepX 5, row 0 has x = 2 in (value 0)
                    // and x = 3 out (value -5).
                    for (int i = 0; i < 3; ++i)
                        in = in && e[i] + r * stepY[i] - x * stepX[i] >= 0;
                    want |= (uint32_t)in << x;
                }
                // The whole word is compared, so bits at and above columns must be clear.
                ASSERT_EQ(inside[r], want) << "triangle " << t << ", " << columns << " columns, row " << r;
            }
        }
}

} // namespace
