// The depth-of-field and glow programs on screen rows give each pixel the bits their quad forms
// give it, under every vector target, for rows of every length up to 70, whether the samplers
// hand over channel planes or whole pixels, with samples that reach the edges of the mix (NaN,
// infinities, signed zeros, factors at and around one half, channels past 0..1); a NaN matches any
// NaN. Nothing is written past the row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXShader.h"
#include "render/effects/programs/ScreenPrograms.h"
#include "support/VectorTargets.h"

namespace {

using os::d3dx::D3DXVECTOR4;
using os::d3dx::PixelQuadRegisters;
using os::d3dx::PixelScreenRow;

// Channel `ch` of sampler `s` at texel x: a value of the list below every third channel, else a
// plain fraction.
float ScreenRowChannel(uint32_t s, uint32_t x, int ch)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    static const float kEdges[] = {nan,  -inf,        inf,         -0.0f, 0.0f,  0.5f,  0.49999997f, 0.50000006f,
                                   1.0f, 1.0000001f, -0.25f,      2.0f,  0.25f, 0.75f, 0.999f,      1e-30f,
                                   -nan, 0.99999994f, 5.9604645e-8f};
    constexpr uint32_t kCount = sizeof kEdges / sizeof kEdges[0];
    const uint32_t k = x * 7 + s * 5 + (uint32_t)ch * 3;
    if (k % 3 == 0)
        return kEdges[(k / 3) % kCount];
    return 0.013f * (float)(k % 97) - 0.1f;
}

// Samples by texel x = the coordinate's x; channel planes offered or not. Planes are filled past
// the row with NaNs, as a sampler may.
class ScreenRowSamplers : public os::d3dx::PixelSamplers {
public:
    explicit ScreenRowSamplers(bool planes) : mPlanes(planes) {}
    void Sample(os::d3d::UINT s, const D3DXVECTOR4 coords[4], D3DXVECTOR4 out[4]) override
    {
        for (int i = 0; i < 4; ++i) {
            const uint32_t x = (uint32_t)coords[i].x;
            out[i] = {ScreenRowChannel(s, x, 0), ScreenRowChannel(s, x, 1), ScreenRowChannel(s, x, 2),
                      ScreenRowChannel(s, x, 3)};
        }
    }
    bool SampleRowChannelPlanes(os::d3d::UINT s, const float* xs, const float*, bool, uint32_t count, float* planes,
                                size_t pitch) override
    {
        if (!mPlanes)
            return false;
        const uint32_t past = (count + 7u) & ~7u;
        for (int ch = 0; ch < 4; ++ch) {
            for (uint32_t i = 0; i < count; ++i)
                planes[ch * pitch + i] = ScreenRowChannel(s, (uint32_t)xs[i], ch);
            for (uint32_t i = count; i < past && i < pitch; ++i)
                planes[ch * pitch + i] = std::numeric_limits<float>::quiet_NaN();
        }
        return true;
    }

private:
    bool mPlanes;
};

bool SameChannel(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

class ScreenProgramRows : public test::EachVectorTarget<::testing::Test> {};

TEST_P(ScreenProgramRows, DepthOfFieldAndGlowRowsGiveTheQuadFormsBits)
{
    RegisterScreenPrograms();
    constexpr size_t kPitch = PixelScreenRow::kPlanePitch;
    constexpr float kUntouched = -1234.5f;
    for (const char* name : {"FullScreenDepthOfFieldPS", "FullScreenGlowPS"}) {
        const os::d3dx::ShaderProgram* program = os::d3dx::FindShaderProgram(name);
        ASSERT_NE(program, nullptr) << name;
        ASSERT_NE(program->desc.pixelScreenRowFunction, nullptr) << name;
        for (const bool planes : {true, false}) {
            ScreenRowSamplers samplers(planes);
            // The quad form, pixel by pixel at texels 0..69 (the row starts at texel 0).
            std::vector<D3DXVECTOR4> quad(72);
            for (uint32_t i = 0; i < 72; i += 4) {
                PixelQuadRegisters q;
                q.samplers = &samplers;
                for (uint32_t k = 0; k < 4; ++k)
                    q.pixels[k].t[0] = {(float)(i + k), 0.0f, 0.0f, 1.0f};
                program->desc.pixelFunction(*program, q);
                for (uint32_t k = 0; k < 4; ++k)
                    quad[i + k] = q.pixels[k].oC0;
            }
            for (uint32_t count = 1; count <= 70; ++count) {
                std::vector<float> xs(count), ys(count, 0.0f);
                for (uint32_t i = 0; i < count; ++i)
                    xs[i] = (float)i;
                std::vector<D3DXVECTOR4> out(os::d3dx::kPixelRowLength, {kUntouched, kUntouched, kUntouched, kUntouched});
                std::vector<float> outPlanes(4 * kPitch, kUntouched);
                PixelScreenRow row;
                row.count = count;
                row.u[0] = xs.data();
                row.v[0] = ys.data();
                row.vSame = 1;
                row.out = out.data();
                row.outPlanes = outPlanes.data();
                row.samplers = &samplers;
                program->desc.pixelScreenRowFunction(*program, row);
                ASSERT_EQ(row.planarOut, planes) << name << ", row of " << count;
                for (uint32_t i = 0; i < count; ++i)
                    for (int ch = 0; ch < 4; ++ch) {
                        const float got = planes ? outPlanes[ch * kPitch + i] : (&out[i].x)[ch];
                        ASSERT_TRUE(SameChannel(got, (&quad[i].x)[ch]))
                            << name << (planes ? ", planes" : ", pixels") << ", row of " << count << ", pixel " << i
                            << ", channel " << ch << ": " << got << " for " << (&quad[i].x)[ch];
                    }
                // Past the row: the planes as the samplers left them (NaN) or untouched, the
                // pixels untouched.
                for (uint32_t i = count; i < kPitch; ++i) {
                    ASSERT_EQ(out[i].x, kUntouched) << name << ", row of " << count << ", pixel " << i;
                    for (int ch = 0; ch < 4; ++ch) {
                        const float p = outPlanes[ch * kPitch + i];
                        ASSERT_TRUE(std::isnan(p) || p == kUntouched) << name << ", row of " << count;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ScreenProgramRows, test::EveryVectorTarget(), test::VectorTargetNames());

} // namespace
