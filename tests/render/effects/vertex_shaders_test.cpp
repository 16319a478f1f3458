// The vertex-shader objects of the plain road: the 22 built-in objects with their declarations,
// passes and programs, the compile operations and their log lines, the programs on sample
// vertices against formulas worked out here, and the registers and states each SetConstants
// writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXShader.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/device/K5VertexBuffer.h"
#include "render/effects/D3DShaderClasses.h"
#include "render/effects/ShaderParams.h"
#include "render/effects/programs/VertexShaderPrograms.h"
#include "render/objects/AgentShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/SceneFixture.h"

namespace {

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;
using os::d3dx::D3DXVECTOR4;
using os::d3dx::VertexRegisters;
namespace vp = vertex_programs;

// The order is part of the check: entry i must be the object at index i of GetAll(). The prefix
// "Cartoon" also matters, because PassesAndConstantTables uses it to tell which objects have
// constant tables.
const char* const kNames[22] = {"Simple",
                                "SimpleDeform",
                                "Text",
                                "KDXHighlight",
                                "Lightmap",
                                "Bump",
                                "BumpDeform",
                                "BumpLightmap",
                                "Env",
                                "EnvDeform",
                                "EnvLightmap",
                                "BumpDiffuse",
                                "BumpDiffuseDeform",
                                "BumpDiffuseLightmap",
                                "Billboard",
                                "Cartoon",
                                "CartoonDeform",
                                "CartoonNoOutline",
                                "CartoonDeformNoOutline",
                                "CartoonDeformNoNormals",
                                "CartoonDeformEnv",
                                "CartoonEnv"};

// Each test gets a fresh headless device with the built-in objects created on it. mDevice is a
// member, so it exists before SetUp and outlives TearDown, and the shader objects are cleared
// while their device is still there. TearDown also drops injected compile failures, so one that a
// test left unused cannot reach the next test.
class VertexShadersTest : public ::testing::Test {
protected:
    void SetUp() override { D3DShader::CreateAll(); }
    void TearDown() override
    {
        os::d3dx::ClearShaderFailures();
        D3DShader::ClearAll();
    }
    // Returns a reference to the device's state and not a snapshot, so a test may bind it once and
    // read new values after a later SetConstants.
    const LiveState& Live() const { return mDevice.Device()->GetLiveState(); }
    D3DShader* Find(const char* name) { return D3DShader::FindShader(Symbol(name)); }

    test::HeadlessDevice mDevice;
};

// Stream numbers and usages of a variant's declaration, read back from the device object.
std::vector<std::vector<int>> Declaration(D3DShader* shader, int variant)
{
    std::vector<std::vector<int>> out;
    IDirect3DVertexDeclaration9* d = shader->GetVariant(variant).mpDeclaration;
    // A variant without a declaration gives an empty list, which is how the table test shows that
    // CartoonNoOutline has no second variant.
    if (!d)
        return out;
    D3DVERTEXELEMENT9 elements[16];
    UINT count = 16;
    d->GetDeclaration(elements, &count);
    // GetDeclaration counts the closing D3DDECL_END element too, so the loop stops one short. Each
    // row is stream, type, usage, usage index, offset: {5, f2, tex, 1, 0} is stream 5 holding a
    // FLOAT2 as TEXCOORD1 at offset 0.
    for (UINT i = 0; i + 1 < count; ++i)
        out.push_back({elements[i].Stream, elements[i].Type, elements[i].Usage, elements[i].UsageIndex,
                       elements[i].Offset});
    return out;
}

// Goes through the life of the objects around a device loss: created, released, created again. The
// pointers in objects are held across all three steps, because callers may keep a D3DShader* over
// a reset and only the device objects inside it change.
TEST_F(VertexShadersTest, CreateAllMakesTheTwentyTwoObjectsInOrderAndRebuildsThemInPlace)
{
    ASSERT_EQ(D3DShader::GetCount(), 22);
    std::vector<D3DShader*> objects = D3DShader::GetAll();
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(objects[i]->GetName(), Symbol(kNames[i])) << kNames[i];
        EXPECT_EQ(D3DShader::FindShader(Symbol(kNames[i])), objects[i]);
        for (int v = 0; v < objects[i]->GetVariantCount(); ++v) {
            EXPECT_NE(objects[i]->GetVariant(v).mpVertexShader, nullptr) << kNames[i] << " " << v;
            EXPECT_NE(objects[i]->GetVariant(v).mpDeclaration, nullptr) << kNames[i] << " " << v;
        }
    }
    EXPECT_EQ(Find("cartoonenv"), objects[21]);  // letter case folds

    // ReleaseAll drops the device objects but keeps the 22 shader objects. All kVariantCount slots
    // are checked, not just the ones an object uses, so nothing may stay behind in a spare slot.
    D3DShader::ReleaseAll();
    EXPECT_EQ(D3DShader::GetCount(), 22);
    for (D3DShader* shader : objects)
        for (int v = 0; v < D3DShader::kVariantCount; ++v) {
            EXPECT_EQ(shader->GetVariant(v).mpVertexShader, nullptr);
            EXPECT_EQ(shader->GetVariant(v).mpDeclaration, nullptr);
            EXPECT_EQ(shader->GetVariant(v).mpConstantTable, nullptr);
        }

    D3DShader::CreateAll();  // the device re-created: the same objects get new device objects
    EXPECT_EQ(D3DShader::GetAll(), objects);
    // Looks at the last variant in use, so for an object with two variants the rebuild must have
    // got past the first.
    for (D3DShader* shader : objects)
        EXPECT_NE(shader->GetVariant(shader->GetVariantCount() - 1).mpVertexShader, nullptr);
}

// The empty name counts as "no shader" and gives null without a log line, while an unknown name
// gives null and exactly one line on the Render channel.
TEST_F(VertexShadersTest, FindShaderIsSilentForTheEmptyNameAndLogsAMiss)
{
    test::ConsoleCapture console;
    const size_t mark = console.Mark();
    EXPECT_EQ(D3DShader::FindShader(Symbol()), nullptr);
    EXPECT_TRUE(console.LinesSince(mark).empty());
    EXPECT_EQ(Find("NoSuchShader"), nullptr);
    const std::vector<test::ConsoleLine> lines = console.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, "Render");
    // rfind with position 0 can only match at the start, so this is a prefix test; what follows
    // the opening quote is left open.
    EXPECT_EQ(lines[0].text.rfind("D3DShader::FindShader:Unable to find shader \"", 0), 0u);
}

// In these declarations each element has a stream of its own and starts at offset 0, so an object
// can leave out a stream without moving the others. Stream 4 is D3DCOLOR throughout, but
// SimpleDeform reads it as blend indices and CartoonDeform as a colour, so the usage has to match
// the kind of program.
TEST_F(VertexShadersTest, DeclarationsFollowTheStreamTable)
{
    const int f3 = D3DDECLTYPE_FLOAT3, f2 = D3DDECLTYPE_FLOAT2, f1 = D3DDECLTYPE_FLOAT1, col = D3DDECLTYPE_D3DCOLOR;
    const int pos = D3DDECLUSAGE_POSITION, tex = D3DDECLUSAGE_TEXCOORD, nrm = D3DDECLUSAGE_NORMAL,
              bw = D3DDECLUSAGE_BLENDWEIGHT, bi = D3DDECLUSAGE_BLENDINDICES, colour = D3DDECLUSAGE_COLOR,
              tan = D3DDECLUSAGE_TANGENT;
    using D = std::vector<std::vector<int>>;
    EXPECT_EQ(Declaration(Find("SimpleDeform"), 0),
              (D{{0, f3, pos, 0, 0}, {1, f2, tex, 0, 0}, {2, f3, nrm, 0, 0}, {3, f3, bw, 0, 0}, {4, col, bi, 0, 0},
                 {5, f2, tex, 1, 0}, {6, f1, pos, 1, 0}}));
    EXPECT_EQ(Declaration(Find("BumpDiffuse"), 0),
              (D{{0, f3, pos, 0, 0}, {1, f2, tex, 0, 0}, {2, f3, nrm, 0, 0}, {5, f2, tex, 1, 0}, {7, f3, tan, 0, 0}}));
    EXPECT_EQ(Declaration(Find("Text"), 0), (D{{0, f3, pos, 0, 0}, {1, f2, tex, 0, 0}}));
    EXPECT_EQ(Declaration(Find("CartoonDeform"), 0),
              (D{{0, f3, pos, 0, 0}, {2, f3, nrm, 0, 0}, {3, f3, bw, 0, 0}, {4, col, colour, 0, 0}}));
    // Variant 1 adds texture coordinates and a second normal from stream 8, which variant 0 does
    // not declare. The two passes of one object therefore need different declarations.
    EXPECT_EQ(Declaration(Find("CartoonDeform"), 1),
              (D{{0, f3, pos, 0, 0}, {1, f2, tex, 0, 0}, {2, f3, nrm, 0, 0}, {3, f3, bw, 0, 0},
                 {4, col, colour, 0, 0}, {8, f3, nrm, 1, 0}}));
    EXPECT_EQ(Declaration(Find("KDXHighlight"), 0),
              (D{{0, f3, pos, 0, 0}, {1, f2, tex, 0, 0}, {2, f3, nrm, 0, 0}, {6, f1, pos, 1, 0}}));
    EXPECT_TRUE(Declaration(Find("CartoonNoOutline"), 1).empty());
}

// Lets a test switch the answer that decides between one and two passes; everything else keeps the
// ShaderParams defaults.
struct OutlineParams : ShaderParams {
    bool NeedComputeOutline() const override { return compute; }
    bool compute = false;
};

// With compute off, the five outline objects draw two passes. With compute on they draw one, and
// that pass 0 must use variant 1, so a pass number is not always a variant number. Callers have to
// go through GetPassVariant.
TEST_F(VertexShadersTest, PassesAndConstantTables)
{
    OutlineParams params;
    for (int i = 0; i < 22; ++i) {
        D3DShader* shader = Find(kNames[i]);
        const std::string name = kNames[i];
        const bool outline = name == "Cartoon" || name == "CartoonDeform" || name == "CartoonDeformNoNormals" ||
                             name == "CartoonDeformEnv" || name == "CartoonEnv";
        const bool hlsl = name.rfind("Cartoon", 0) == 0;
        EXPECT_EQ(shader->UsesConstantTable(), hlsl) << name;
        EXPECT_EQ(shader->GetVariant(0).mpConstantTable != nullptr, hlsl) << name;
        params.compute = false;
        EXPECT_EQ(shader->GetNumPasses(&params), outline ? 2 : 1) << name;
        // Holds for single-pass objects as well: asked about pass 1, they also answer 1 although
        // GetNumPasses never offers that pass.
        EXPECT_EQ(shader->GetPassVariant(1, &params), 1) << name;
        params.compute = true;
        EXPECT_EQ(shader->GetNumPasses(&params), 1) << name;
        EXPECT_EQ(shader->GetPassVariant(0, &params), outline ? 1 : 0) << name;
    }
}

// Covers both compile routes. A failed compile leaves the shader of an earlier compile in place,
// so Create can return true after a failure. Only after ReleaseAll does the failure show as false
// and a null shader.
TEST_F(VertexShadersTest, AFailedCompileLogsItsLinesInOrderAndBindsNoShader)
{
    test::ConsoleCapture console;
    // The failure is chosen by program name, so it hits the compile of VS_Simple and no other
    // object.
    os::d3dx::InjectShaderFailure("VS_Simple", "bad register");
    D3DShader* simple = Find("Simple");
    size_t mark = console.Mark();
    // The answer is whether variant 0 has a shader: the one an earlier compile left.
    EXPECT_TRUE(simple->Create());
    std::vector<test::ConsoleLine> lines = console.LinesSince(mark);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].text.find("bad register"), std::string::npos);
    EXPECT_EQ(lines[1].text, "The data is invalid.");
    EXPECT_EQ(lines[2].text, "D3DShader::CompileVertexShader");
    EXPECT_EQ(lines.back().text, "program VS_Simple");  // the program text last
    EXPECT_NE(simple->GetVariant(0).mpVertexShader, nullptr);

    os::d3dx::InjectShaderFailure("VS_CartoonNoOutline", "no entry");
    D3DShader* toon = Find("CartoonNoOutline");
    // Without this release the shader made in SetUp would still be in variant 0 and Create would
    // answer true, as it did for Simple above.
    D3DShader::ReleaseAll();
    mark = console.Mark();
    EXPECT_FALSE(toon->Create());
    lines = console.LinesSince(mark);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, "D3DShader::CompileVertexShaderHLSL");
    EXPECT_NE(lines.back().text, "program VS_CartoonNoOutline");  // no echo
    EXPECT_EQ(toon->GetVariant(0).mpVertexShader, nullptr);
    // Binding an object whose variant has no shader must leave the device with none, and not with
    // whichever was bound before.
    RenderDevice::SetVertexShader(toon, 0);
    EXPECT_EQ(Live().vertexShader, nullptr);

    // Variant 4 is refused before the compiler runs: nothing is logged.
    mark = console.Mark();
    EXPECT_FALSE(toon->CompileVertexShaderHLSL(vp::kCartoonNoOutline, 4));
    EXPECT_TRUE(console.LinesSince(mark).empty());
}

// Checks the size limit from both sides of the file route: a two-line program is assembled, and a
// file one byte over kMaxProgramFileSize is refused with a log line and no shader.
TEST_F(VertexShadersTest, AProgramFileIsAssembledUpTo64KiBAndRefusedAbove)
{
    test::ConsoleCapture console;
    const std::string dir = ::testing::TempDir();
    const std::string small = dir + "/vs_small.vsh", large = dir + "/vs_large.vsh";
    const std::string source = "vs.1.1\nprogram VS_Text\n";
    // Binary mode keeps each newline a single byte on every platform, so the file sizes are
    // exactly those of the strings.
    std::FILE* f = std::fopen(small.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(source.data(), 1, source.size(), f);
    std::fclose(f);
    f = std::fopen(large.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string padding((size_t)D3DShader::kMaxProgramFileSize + 1, '\n');
    std::fwrite(padding.data(), 1, padding.size(), f);
    std::fclose(f);

    D3DShader* text = Find("Text");
    // Clears the shader from SetUp, so that the null after the large file and the non-null after
    // the small one can only come from these two calls.
    D3DShader::ReleaseAll();
    size_t mark = console.Mark();
    EXPECT_FALSE(text->CompileVertexShaderFromFile(large.c_str()));
    std::vector<test::ConsoleLine> lines = console.LinesSince(mark);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].text.find("D3DShader::CompileVertexShaderFromFile"), std::string::npos);
    EXPECT_EQ(text->GetVariant(0).mpVertexShader, nullptr);

    EXPECT_TRUE(text->CompileVertexShaderFromFile(small.c_str()));
    EXPECT_NE(text->GetVariant(0).mpVertexShader, nullptr);
    std::remove(small.c_str());
    std::remove(large.c_str());
}

// ---- Programs on sample vertices --------------------------------------------------------------

struct Registers {
    // The constant registers are held here and r.c points at them, so an object must be used where
    // it was built: a copy's r.c would still refer to the first object's array. Registers that a
    // test does not set read as zero.
    float c[256][4] = {};
    VertexRegisters r;
    Registers()
    {
        r.c = c;
        for (int i = 0; i < 4; ++i)
            c[i][i] = 1.0f;  // c0-c3 identity
        for (int i = 0; i < 4; ++i)
            c[4 + i][i] = 1.0f;  // texture transform identity
    }
    void Set(int reg, float x, float y, float z, float w)
    {
        c[reg][0] = x;
        c[reg][1] = y;
        c[reg][2] = z;
        c[reg][3] = w;
    }
    // Writes four registers from reg on, one row of the matrix in each, so a Set on any of those
    // four has to come after it.
    void Identity(int reg)
    {
        for (int i = 0; i < 4; ++i)
            Set(reg + i, i == 0, i == 1, i == 2, i == 3);
    }
};

// Registers the programs on each call, so the tests without the fixture need no setup. ASSERT_NE
// leaves only this function when the name is unknown; the calling test goes on with its registers
// unchanged.
void RunProgram(const char* program, VertexRegisters& r)
{
    RegisterVertexShaderPrograms();
    const os::d3dx::ShaderProgram* p = os::d3dx::FindShaderProgram(program);
    ASSERT_NE(p, nullptr) << program;
    os::d3dx::RunVertexProgram(*p, r);
}

// Runs one vertex at the origin with its normal along z through four lightings. The register file
// is kept between runs, so each step resets what the one before it set and would otherwise leak
// into the sum.
TEST(VertexProgramsTest, PointLightsFallOffWithTheSquareAndTheSumIsHalvedBeforeClamping)
{
    Registers s;
    s.r.v[0] = {0, 0, 0, 1};
    s.r.v[2] = {0, 0, 1, 0};
    s.r.v[6] = {0.25f, 0, 0, 0};
    s.Set(10, 0, 0, 5, 1.0f);  // first point light 5 above, intensity 1
    s.Set(11, 1, 0, 0, 10);    // red, range 10: at half range a quarter
    s.Set(9, 0.5f, 0, 0, 0);
    RunProgram("VS_Simple", s.r);
    // At distance 5 of range 10 the red light keeps a quarter, 0.25. With the 0.5 from c9 the sum
    // is 0.75, and half of that is 0.375.
    EXPECT_FLOAT_EQ(s.r.oD[0].x, (0.25f + 0.5f) * 0.5f);
    // The 0.25 given in v6.x comes out as alpha and is not halved like the colours.
    EXPECT_FLOAT_EQ(s.r.oD[0].w, 0.25f);

    s.Set(11, 1, 0, 0, 5);  // at its range: nothing
    RunProgram("VS_Simple", s.r);
    EXPECT_FLOAT_EQ(s.r.oD[0].x, 0.25f);

    // A colour sum of 2 gives 1; the directional term is not clamped and darkens first.
    s.Set(11, 0, 0, 0, 5);
    s.Set(9, 2.0f, 2.0f, 1.0f, 0);
    // c14 points against the normal, so the product is -1 and the blue of c15 counts as -1. Red is
    // 2 x 0.5 = 1, while blue is 1 - 1 = 0. Were the negative term clamped first, blue would come
    // out as 0.5.
    s.Set(14, 0, 0, -1, 0);
    s.Set(15, 0, 0, 1, 0);
    RunProgram("VS_Simple", s.r);
    EXPECT_FLOAT_EQ(s.r.oD[0].x, 1.0f);
    EXPECT_FLOAT_EQ(s.r.oD[0].z, 0.0f);  // (1 - 1) x 0.5

    // A light at the vertex adds nothing and gives no NaN.
    s.Set(9, 0, 0, 0, 0);
    // The base colour and directional colour are zero here, so the point light is the only thing
    // that could add to the result. The comparison with 0 also fails for NaN, since NaN equals
    // nothing.
    s.Set(15, 0, 0, 0, 0);
    s.Set(10, 0, 0, 0, 1);
    s.Set(11, 1, 1, 1, 10);
    RunProgram("VS_Simple", s.r);
    EXPECT_EQ(s.r.oD[0].x, 0.0f);
}

// A D3DCOLOR element swaps its first and third bytes on the way into the register, so the program
// has to read the indices in z, y, x order to pair them with weights x, y, z. The two bones shift
// different axes, which makes a wrong pairing visible in both results.
TEST(VertexProgramsTest, AssemblySkinningPairsTheFirstIndexByteWithTheFirstWeight)
{
    Registers s;
    s.r.v[0] = {1, 2, 3, 1};
    // Index bytes in memory 4, 8, 0 unpack to z, y, x: the first byte pairs with weight x.
    s.r.v[4] = {0.0f, 8.0f / 255.0f, 4.0f / 255.0f, 0.0f};
    s.r.v[3] = {0.5f, 0.25f, 0.0f, 0.0f};  // weights not renormalised
    s.Identity(28);
    // An index byte is a register offset from c24: byte 4 gives c28 and byte 8 gives c32. The
    // matrix is stored by rows, so the translation sits in the w component of each register.
    s.c[28][3] = 10.0f;  // bone at c28 (transposed): x + 10
    s.Identity(32);
    s.c[33][3] = 20.0f;  // bone at c32: y + 20
    RunProgram("VS_SimpleDeform", s.r);
    // x is 5.5 + 0.25 = 5.75, and y below is 1 + 5.5 = 6.5. The weights add up to 0.75, and w
    // shows that sum directly because nothing scales it back to 1.
    EXPECT_FLOAT_EQ(s.r.oPos.x, 0.5f * 11.0f + 0.25f * 1.0f);
    EXPECT_FLOAT_EQ(s.r.oPos.y, 0.5f * 2.0f + 0.25f * 22.0f);
    EXPECT_FLOAT_EQ(s.r.oPos.w, 0.75f);

    // A bone byte of 255 reaches past c255: zeros, nothing read outside the file.
    s.r.v[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    // Full weight on the one bad index, so the whole position comes from registers past the end:
    // 24 + 255 = 279.
    s.r.v[3] = {1.0f, 0.0f, 0.0f, 0.0f};
    RunProgram("VS_SimpleDeform", s.r);
    EXPECT_EQ(s.r.oPos.x, 0.0f);
    EXPECT_EQ(s.r.oPos.w, 0.0f);
}

// Follows the outline width through the toon programs. The shading program pulls the vertex in by
// the width and the inflation pushes it out. All matrices are identity, so the output positions
// can be compared with the input directly.
TEST(VertexProgramsTest, ToonSkinningIntensityShrinkAndInflation)
{
    Registers s;
    s.Identity(vp::kViewProjX);
    s.Identity(vp::kWorldXf);
    s.Identity(vp::kModelViewXf);
    s.Identity(vp::kViewWorldXf);
    s.Identity(vp::kWorldViewProj);
    // The register holds one minus the width, so 0.75 here means 0.25; a value of 1 would mean no
    // outline at all.
    s.Set(vp::kSilhouetteSize, 0.75f, 0, 0, 0);  // width 0.25
    s.r.v[0] = {1, 0, 0, 1};
    s.r.v[1] = {1, 0, 0, 0};
    s.r.v[5] = {0, 2, 0, 0};  // second normal, normalised by Cartoon's shading
    // Straight above the vertex at (1, 0, 0), so the light lies exactly along the second normal
    // and its full intensity of 0.5 arrives.
    s.Set(vp::kLight0Pos, 1, 10, 0, 1);
    s.Set(vp::kLight0Intensity, 0.5f, 0, 0, 0);
    s.Set(vp::kAmbientLightIntensity, 0.75f, 0, 0, 0);
    RunProgram("VS_CartoonShade", s.r);
    EXPECT_FLOAT_EQ(s.r.oPos.x, 0.75f);  // pulled in along the normal by the width
    EXPECT_FLOAT_EQ(s.r.oT[0].x, 1.0f);   // 0.5 + 0.75 capped at 1
    s.Set(vp::kAmbientLightIntensity, 0.25f, 0, 0, 0);
    RunProgram("VS_CartoonShade", s.r);
    // 0.5 + 0.25 stays below the cap. This is the run that proves the normalising: with the
    // normal's length of 2 left in, the light would give 1 and the sum would be capped at 1.
    EXPECT_FLOAT_EQ(s.r.oT[0].x, 0.75f);

    // Inflation: outward by the width, plus the offset times the width.
    s.Set(vp::kOutlineOffset, 0, 4, 0, 0);
    s.r.v[3] = {1, 0, 0, 0};
    s.r.v[4] = {0, 0, 1.0f / 255.0f, 0};  // byte 1: entry trunc(64 / 255) = 0
    s.Identity(vp::kBonesPalette);
    RunProgram("VS_CartoonNoNormalsSilhouette", s.r);
    // Position 1 plus the width 0.25 gives 1.25; in y the offset 4 times 0.25 gives 1.
    EXPECT_FLOAT_EQ(s.r.oPos.x, 1.25f);
    EXPECT_FLOAT_EQ(s.r.oPos.y, 1.0f);

    // A palette entry past the palette reads the registers after it; byte 255 reads zeros.
    s.r.v[4] = {0, 0, 1.0f, 0};
    RunProgram("VS_CartoonDeformSilhouette", s.r);
    EXPECT_EQ(s.r.oPos.x, 0.0f);
}

// Uses a light at right angles to the normal and exactly on an axis. A cross product with that
// same axis has zero length, and normalising it would give NaN, so every component is tested.
TEST(VertexProgramsTest, SpecularFrameOfALightAlongXAndTangentLight)
{
    Registers s;
    s.Identity(16);
    s.r.v[0] = {0, 0, 0, 1};
    s.r.v[2] = {0, 0, 1, 0};
    s.Set(22, 5, 0, 0, 0);  // bump light along x
    s.Set(21, 0, 0, 5, 0);
    RunProgram("VS_Bump", s.r);
    for (float f : {s.r.oT[3].x, s.r.oT[3].y, s.r.oT[3].z, s.r.oT[3].w})
        EXPECT_FALSE(std::isnan(f));
    EXPECT_FLOAT_EQ(s.r.oT[3].z, 0.5f);

    s.r.v[7] = {1, 0, 0, 0};
    RunProgram("VS_BumpDiffuseLightmap", s.r);
    // Fits packing by d x 0.5 + 0.5: the tangent lies along the light, so 1 stays 1, and the
    // direction at right angles to it gives 0.5. The third component is not packed this way; the
    // normal is at right angles to the light and it comes out as plain 0.
    EXPECT_FLOAT_EQ(s.r.oT[3].x, 1.0f);  // tangent along the light
    EXPECT_FLOAT_EQ(s.r.oT[3].y, 0.5f);
    EXPECT_FLOAT_EQ(s.r.oT[3].z, 0.0f);
}

// ---- SetConstants -----------------------------------------------------------------------------

struct Material : ShaderParams {
    float GetReflectivity() const override { return reflectivity; }
    int GetAlphaMode() const override { return 3; }
    K5Texture* GetLightMap() const override { return lightMap; }
    float GetToonOutlineSize() const override { return 2.0f; }
    float reflectivity = 0.0f;
    K5Texture* lightMap = nullptr;
};

// The reflectivity goes to the w component of c22, held to 0 to 1: -0.5 is sent as 0 and 1.5 as 1.
// SetConstants has to cope with a null object here.
TEST_F(VertexShadersTest, EnvironmentRegistersClampTheReflectivityAndDebugLightingChangesNothing)
{
    Material m;
    for (const auto& [given, expected] : {std::pair{-0.5f, 0.0f}, {1.5f, 1.0f}, {0.25f, 0.25f}}) {
        m.reflectivity = given;
        Find("Env")->SetConstants(nullptr, &m, 0, false);
        EXPECT_EQ(Live().vertexConstants[22][3], expected);
    }
    float first[256][4];
    // Keeps all 256 registers, so the comparison after the call with debug lighting catches a
    // change in any of them and not just in c22.
    std::memcpy(first, Live().vertexConstants, sizeof first);
    Find("Env")->SetConstants(nullptr, &m, 0, true);
    EXPECT_EQ(std::memcmp(first, Live().vertexConstants, sizeof first), 0);
    EXPECT_EQ(RenderDevice::GetBlendMode(), 3);

    K5Texture hdr;
    hdr.mbAlphaHDR = true;
    m.lightMap = &hdr;
    Find("EnvLightmap")->SetConstants(nullptr, &m, 0, false);
    // A light map with alpha HDR overrides the material's alpha mode. Clearing the flag brings
    // mode 3 back on the next call, so the choice is made anew in each SetConstants.
    EXPECT_EQ(RenderDevice::GetBlendMode(), RenderDevice::kBlendNormal);
    hdr.mbAlphaHDR = false;
    Find("EnvLightmap")->SetConstants(nullptr, &m, 0, false);
    EXPECT_EQ(RenderDevice::GetBlendMode(), 3);
}

// The two passes of CartoonDeform cull opposite faces, and only pass 0 has a depth bias. Pass 1
// has to write the bias back to 0 itself, or the value from pass 0 would stay on the device.
TEST_F(VertexShadersTest, CartoonPassesSetCullDepthBiasAndAFullSilhouetteSizeWithoutACamera)
{
    test::EnsureNodePool();
    Scene scene;
    test::ScopedAgent agent("toon", &scene);
    const AgentShaderParams object(agent);
    Material m;
    D3DShader* shader = Find("CartoonDeform");
    shader->SetConstants(&object, &m, 0, false);
    EXPECT_EQ(Live().renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_CCW);
    EXPECT_EQ(Live().renderStates[D3DRS_DEPTHBIAS], 16u);
    shader->SetConstants(&object, &m, 1, false);
    EXPECT_EQ(Live().renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_CW);
    EXPECT_EQ(Live().renderStates[D3DRS_DEPTHBIAS], 0u);
    // No camera: no outline width.
    EXPECT_EQ(Live().vertexConstants[vp::kSilhouetteSize][0], 1.0f);
    // No light group: full ambient, no lights.
    EXPECT_EQ(Live().vertexConstants[vp::kAmbientLightIntensity][0], 1.0f);
    EXPECT_EQ(Live().vertexConstants[vp::kLight0Intensity][0], 0.0f);

    // Mirroring reverses the winding of the triangles, so pass 0 must swap CCW for CW to keep
    // culling the same faces. The flag belongs to RenderDevice and not to the fixture, so it is
    // set back at the end for later tests.
    RenderDevice::SetMirrored(true);
    shader->SetConstants(&object, &m, 0, false);
    EXPECT_EQ(Live().renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_CW);
    RenderDevice::SetMirrored(false);
}

// A triangle set of outline size 3 (its query answers half of it), its box centred one unit
// above the node, with or without depth limits on the pixel scale.
struct OutlineMaterial : ShaderParams {
    float GetToonOutlineSize() const override { return 3.0f * 0.5f; }
    Vector3 GetBoundingBoxCenter() const override { return Vector3(0.0f, 1.0f, 0.0f); }
    float GetToonMaxZConstOutlineSize() const override { return maxZ; }
    float GetToonMinZConstOutlineSize() const override { return minZ; }
    float maxZ = 0.0f;
    float minZ = 0.0f;
};

// Takes the pixel scale p from the camera itself and checks what SetConstants does with it: which
// point it is taken at, whether the depth limits apply, and how it becomes a width. The camera's
// own arithmetic is not tested here.
TEST_F(VertexShadersTest, SilhouetteSizeIsOneMinusTheOutlineWidthAtTheCamerasPixelScale)
{
    test::EnsureNodePool();
    SceneServices& services = GetSceneServices();
    // Fixed answers stand in for a real window, a client area of 1024 by 768. They are global, so
    // the last line of the test puts the default services back.
    services.mpGameWindowExists = [] { return true; };
    services.mpGetClientRect = [](Rect* out) {
        *out = Rect(0, 1024, 0, 768);
        return true;
    };
    Scene scene;
    scene.PushCameraLayer(String("Base"), 0);
    test::ScopedAgent lens("lens", &scene);
    test::ScopedAgent object("toon", &scene);
    object->mpNode->SetLocalPosition(Vector3(2.0f, -1.0f, 10.0f));
    Camera camera;
    camera.SetAgent(lens.GetPtr());
    camera.SetHFOV(60.0f);
    scene.SetCamera(&camera);

    struct Case {
        const char* shader;
        int variant;
        float maxZ, minZ;
        bool centre;     // the box centre is added to the node's position
        bool clamped;    // the depth limits hold the pixel scale
    };
    // The node's z of 10 lies beyond the maximum of 8 and before the minimum of 12, so both limits
    // matter. Only the shaders without "Deform" add the box centre.
    const Case cases[] = {
        {"Cartoon", 1, 0, 0, true, false},
        {"Cartoon", 1, 8, 0, true, true},
        {"CartoonEnv", 1, 0, 12, true, true},
        {"CartoonDeform", 1, 0, 0, false, false},
        {"CartoonDeform", 1, 8, 0, false, true},
        {"CartoonDeformEnv", 1, 0, 0, false, false},
        {"CartoonDeformNoNormals", 0, 0, 0, false, false},
        {"CartoonDeformNoNormals", 0, 8, 0, false, false},  // always the plain pixel scale
    };
    const AgentShaderParams params(object);
    OutlineMaterial m;
    const Vector3 origin(2.0f, -1.0f, 10.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shader << " limits " << c.maxZ << ", " << c.minZ);
        m.maxZ = c.maxZ;
        m.minZ = c.minZ;
        const Vector3 at = c.centre ? origin + Vector3(0.0f, 1.0f, 0.0f) : origin;
        const float p = c.clamped ? camera.GetPixelScaleClamped(at, c.maxZ, c.minZ) : camera.GetPixelScale(at);
        // With p at 0 every width would be 0 and the register 1 whatever the shader did, so the
        // checks below would prove nothing.
        ASSERT_GT(p, 0.0f);
        Find(c.shader)->SetConstants(&params, &m, c.variant, false);
        // 1 - (5 p) x 0.006 x s with s the set's answer: a width of 0.015 p per unit of outline size.
        EXPECT_FLOAT_EQ(Live().vertexConstants[vp::kSilhouetteSize][0], 1.0f - (5.0f * p) * 0.006f * 1.5f);
        // Taking a value near 1 from 1 loses digits, so this check uses a fixed tolerance where
        // the one above compares to float precision.
        EXPECT_NEAR(1.0f - Live().vertexConstants[vp::kSilhouetteSize][0], 0.015f * p * 3.0f, 1e-6f);
    }
    // The camera is taken from the scene and then from its agent while all three still exist.
    scene.SetCamera(nullptr);
    camera.SetAgent(nullptr);
    GetSceneServices() = SceneServices();
}

// The group name must equal the one the light is put in, or the light is not found. It is a member
// because GetLightingGroup returns a reference, which needs a String that outlives the call.
struct ToonMaterial : ShaderParams {
    const String& GetLightingGroup() const override { return group; }
    bool IsSelfIlluminated() const override { return selfLit; }
    String group = String("grp");
    bool selfLit = false;
};

// The group holds a single point light, and it must land in the registers of light 0 with light 1
// and the directional light at zero intensity. The intensity of 2 is sent as it is, neither
// clamped nor reduced by distance.
TEST_F(VertexShadersTest, ToonLightingSendsALoneSecondLightAsLightZero)
{
    test::EnsureNodePool();
    Scene scene;
    scene.mAmbientColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
    test::ScopedAgent object("object", &scene);
    test::ScopedAgent lamp("lamp", &scene);
    lamp.Get()->GetNode()->SetLocalPosition(Vector3(0.0f, 0.0f, 3.0f));
    LightInstance light(lamp.GetPtr());
    light.mLightType = LightType::kPoint;
    light.mIntensity = 2.0f;
    light.mMaxDistance = 10.0f;
    Set<String> groups;
    groups.insert(String("grp"));
    light.SetGroups(groups);

    const AgentShaderParams params(object);
    ToonMaterial m;
    D3DShader* toon = Find("CartoonNoOutline");
    toon->SetConstants(&params, &m, 0, false);
    // A reference into the live state, so the checks after the second SetConstants read the new
    // values through the same name.
    const auto& c = Live().vertexConstants;
    EXPECT_FLOAT_EQ(c[vp::kAmbientLightIntensity][0], 0.5f);
    EXPECT_EQ(c[vp::kLight0Intensity][0], 2.0f);
    EXPECT_EQ(c[vp::kLight0Pos][2], 3.0f);
    EXPECT_EQ(c[vp::kLight1Intensity][0], 0.0f);
    EXPECT_EQ(c[vp::kLightDirIntensity][0], 0.0f);

    m.selfLit = true;  // full ambient, no lights
    toon->SetConstants(&params, &m, 0, false);
    EXPECT_FLOAT_EQ(c[vp::kAmbientLightIntensity][0], 1.0f);
    EXPECT_EQ(c[vp::kLight0Intensity][0], 0.0f);

    // Takes the light out of its group while the scene and the agents are still alive.
    light.SetGroups(Set<String>());
}

// The declaration of KDXHighlight always reads a FLOAT1 from stream 6. An object without a mesh
// has no such data, so the shared buffer of ones is bound instead, and it exists only after
// InitStaticResources.
TEST_F(VertexShadersTest, HighlightWithoutAMeshObjectDrawsWithTheBufferOfOnes)
{
    test::EnsureNodePool();
    RenderDevice::InitStaticResources();
    Scene scene;
    scene.mAmbientColor = Color(0.5f, 0.25f, 0.0f, 0.5f);
    test::ScopedAgent agent("plain", &scene);
    struct Ambient : ShaderParams {
        Color GetAmbientColor() const override { return Color(0.25f, 0.5f, 0.0f, 0.25f); }
    } params;
    const AgentShaderParams object(agent);
    Find("KDXHighlight")->SetConstants(&object, &params, 0, false);
    K5VertexBuffer* ones = GetStaticConstantOneBuffer();
    ASSERT_NE(ones, nullptr);
    EXPECT_EQ(Live().streams[6].buffer, ones->mpD3DBuffer);
    // Rules out that the check above passed because both pointers were null.
    EXPECT_NE(Live().streams[6].buffer, nullptr);
    // c9 = 1.5 x (material + scene ambient), each channel clamped.
    EXPECT_FLOAT_EQ(Live().vertexConstants[9][0], 1.0f);
    EXPECT_FLOAT_EQ(Live().vertexConstants[9][1], 1.0f);
    EXPECT_FLOAT_EQ(Live().vertexConstants[9][2], 0.0f);
    EXPECT_FLOAT_EQ(Live().vertexConstants[9][3], 1.0f);
    EXPECT_EQ(RenderDevice::GetBlendMode(), RenderDevice::kBlendAlpha);
    // The stream is unbound before the static resources go, so the device does not keep a buffer
    // that is being released.
    RenderDevice::SetStreamSource(6, nullptr);
    RenderDevice::ReleaseStaticResources();
}

} // namespace
