// The vertex programs run over a run of vertices give each vertex the bits a run of one gives it
// (whatever its outputs held before), under every vector target, for runs of every length up to
// 70, for every program and for vertices that reach the edge cases: a light at the vertex,
// normals without length or not finite, bone indices past the palette or half inside it, a light
// straight along x, and no constants at all; a NaN output matches any NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXShader.h"
#include "render/effects/programs/MeshPrograms.h"
#include "render/effects/programs/VertexProgramRuns.h"
#include "render/effects/programs/VertexShaderPrograms.h"
#include "support/VectorTargets.h"

namespace {

using os::d3dx::D3DXVECTOR4;
using os::d3dx::ShaderProgram;
using os::d3dx::VertexRegisters;
namespace vp = vertex_programs;

const char* const kPrograms[] = {
    vp::kSimple, vp::kSimpleDeform, vp::kText, vp::kKDXHighlight, vp::kLightmap, vp::kBump,
    vp::kBumpDeform, vp::kBumpLightmap, vp::kEnv, vp::kEnvDeform, vp::kEnvLightmap, vp::kBumpDiffuse,
    vp::kBumpDiffuseDeform, vp::kBumpDiffuseLightmap, vp::kCartoonSilhouette, vp::kCartoonShade,
    vp::kCartoonEnvShade, vp::kCartoonDeformSilhouette, vp::kCartoonDeformShade, vp::kCartoonDeformEnvShade,
    vp::kCartoonNoNormalsSilhouette, vp::kCartoonNoNormalsShade, vp::kCartoonDeformNoOutline,
    vp::kCartoonNoOutline,
};

// Mesh-effect programs: a family instance for each of these macro lists.
const struct {
    const char* family;
    std::vector<std::string> macros;
} kMeshPrograms[] = {
    {"NormalMap3LightsVS", {}},
    {"NormalMap3LightsVS", {"SKINNING_ON", "BUMP_TEXTURE", "LGT_TEXTURE"}},
    {"ScenePreZVS", {"SKINNING_ON"}},
    {"SceneGlowVS", {}},
};

const ShaderProgram* ProgramOf(const char* text)
{
    std::string name(text);
    name = name.substr(name.find("program ") + 8);
    name = name.substr(0, name.find('\n'));
    return os::d3dx::FindShaderProgram(name.c_str());
}

void FillConstants(float (&c)[256][4])
{
    for (int r = 0; r < 256; ++r)
        for (int k = 0; k < 4; ++k)
            c[r][k] = (r % 4 == k) ? 1.0f + 0.03f * (float)(r % 5) : 0.013f * (float)((r * 3 + k) % 11) - 0.05f;
    // Two point lights with their colours and ranges, a directional light, the ambient colour.
    const float lights[2][2][4] = {{{1.0f, 2.0f, 3.0f, 1.5f}, {1.0f, 0.9f, 0.8f, 10.0f}},
                                   {{-2.0f, 0.5f, 1.0f, 0.7f}, {0.3f, 0.6f, 0.9f, 4.0f}}};
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 4; ++k) {
            c[10 + 2 * l][k] = lights[l][0][k];
            c[11 + 2 * l][k] = lights[l][1][k];
        }
    c[vp::kSilhouetteSize][0] = 0.98f;
}

// Inputs of the n-th vertex; the first ones reach the edge cases.
void FillInputs(VertexRegisters& r, int n)
{
    const float f = (float)n / 37.0f, inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < 8; ++k)
        r.v[k] = {std::sin(f * (float)(k + 1)), std::cos(f * (float)(2 * k + 1)), 0.5f - f, 1.0f};
    r.v[3] = {0.5f, 0.3f, 0.2f, 0.0f};  // weights
    // Bone indices: assembly registers 24 + 256 x, HLSL registers 31 + 4 x 64 x.
    r.v[4] = {(float)(n % 18) * 4.0f / 255.0f, (float)((n + 5) % 18) * 4.0f / 255.0f,
              (float)((n + 9) % 18) / 64.0f, 0.0f};
    switch (n) {
    case 0: r.v[0] = {1.0f, 2.0f, 3.0f, 1.0f}; break;  // at the first point light
    case 1: r.v[1] = r.v[2] = r.v[5] = r.v[7] = {}; break;  // no normal, no tangent
    case 2: r.v[0].y = nan; break;
    case 3: r.v[1].x = r.v[2].z = r.v[5].y = inf; break;
    case 5: r.v[4] = {1.0f, -0.1f, nan, 0.0f}; break;  // indices past the palette, before it, NaN
    case 6: r.v[4] = {230.0f / 256.0f, 56.0f / 64.0f, 0.875f, 0.0f}; break;  // bones half inside
    case 7: r.v[3] = {inf, 0.0f, -1.0f, 0.0f}; break;
    case 9: r.v[0] = {-4.0f, 0.0f, 0.0f, 1.0f}; break;
    default: break;
    }
}

// The same bits in every output component; any two NaNs match (the compiler may order the
// operands of a product either way, which picks the NaN that comes out).
bool SameOutputs(const VertexRegisters& a, const VertexRegisters& b)
{
    const auto same = [](const D3DXVECTOR4& x, const D3DXVECTOR4& y) {
        const float* p = &x.x;
        const float* q = &y.x;
        for (int k = 0; k < 4; ++k)
            if (!(std::isnan(p[k]) && std::isnan(q[k])) && std::memcmp(&p[k], &q[k], sizeof(float)) != 0)
                return false;
        return true;
    };
    bool all = same(a.oPos, b.oPos) && same(a.oD[0], b.oD[0]) && same(a.oD[1], b.oD[1]);
    for (int t = 0; t < 8; ++t)
        all = all && same(a.oT[t], b.oT[t]);
    return all;
}

class VertexProgramRuns : public test::EachVectorTarget<::testing::Test> {};

TEST_P(VertexProgramRuns, EachVertexOfARunGetsTheBitsOfARunOfOne)
{
    RegisterVertexShaderPrograms();
    float c[256][4];
    FillConstants(c);
    // A light straight along x from vertex 9 in world space (the bump frame's flat case).
    float along[256][4];
    std::memcpy(along, c, sizeof c);
    for (int r = 16; r < 20; ++r)
        for (int k = 0; k < 4; ++k)
            along[r][k] = r - 16 == k ? 1.0f : 0.0f;
    const float light[4] = {3.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(along[22], light, sizeof light);
    const struct {
        const char* what;
        const float (*c)[4];
    } files[] = {{"constants", c}, {"a light along x", along}, {"no constants", nullptr}};

    std::vector<const ShaderProgram*> programs;
    for (const char* text : kPrograms) {
        programs.push_back(ProgramOf(text));
        ASSERT_NE(programs.back(), nullptr) << text;
    }
    RegisterMeshPrograms();
    for (const auto& mesh : kMeshPrograms) {
        programs.push_back(os::d3dx::InstantiateShaderProgram(mesh.family, mesh.macros));
        ASSERT_NE(programs.back(), nullptr) << mesh.family;
    }

    // Runs of every length from 1 to 70: whole vectors of every width and every tail. Run n
    // starts at input n, so that the edge cases (inputs 0-9) fall in every lane and in the tails.
    constexpr int kInputs = 70;
    for (const ShaderProgram* program : programs) {
        for (const auto& file : files) {
            std::vector<VertexRegisters> one(kInputs);
            for (int n = 0; n < kInputs; ++n) {
                FillInputs(one[n], n);
                one[n].c = file.c;
                os::d3dx::RunVertexProgram(*program, one[n]);
            }
            for (int count = 1; count <= kInputs; ++count) {
                // Outputs left over from an earlier run are not kept: values, zeros, and zeros
                // but for a negative zero in one register.
                std::vector<VertexRegisters> run(count);
                for (int j = 0; j < count; ++j) {
                    const int n = (count + j) % kInputs;
                    FillInputs(run[j], n);
                    if (n % 3 == 0) {
                        run[j].oPos = run[j].oD[0] = run[j].oD[1] = {7.0f, -7.0f, 0.5f, 2.0f};
                        for (D3DXVECTOR4& t : run[j].oT)
                            t = {7.0f, -7.0f, 0.5f, 2.0f};
                    } else if (n % 3 == 1) {
                        (n % 2 ? run[j].oD[1] : run[j].oT[7]).z = -0.0f;
                    }
                }
                run[0].c = file.c;
                os::d3dx::RunVertexPrograms(*program, run.data(), (uint32_t)count);
                for (int j = 0; j < count; ++j) {
                    const int n = (count + j) % kInputs;
                    ASSERT_TRUE(SameOutputs(run[j], one[n]))
                        << program->Name() << ", " << file.what << ", run of " << count << ", input " << n;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, VertexProgramRuns, test::EveryVectorTarget(), test::VectorTargetNames());

TEST(VertexProgramRunsOnce, ARunOfNoVerticesChangesNothing)
{
    RegisterVertexShaderPrograms();
    VertexRegisters r;
    r.oPos = {1.0f, 2.0f, 3.0f, 4.0f};
    os::d3dx::RunVertexPrograms(*ProgramOf(vp::kSimple), &r, 0);
    EXPECT_EQ(r.oPos.w, 4.0f);
}

} // namespace
