// The shader records the render device uses: the vertex-shader registry with its variants and
// constant tables, the pixel-shader registry with "Default", and the shader parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3dx/D3DXShader.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "render/effects/ShaderParams.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/TestPrograms.h"
#include "support/TestVertexShader.h"

namespace {

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;
using os::d3dx::ID3DXConstantTable;

// Shares one headless device among the tests that create vertex shaders. The D3DShader registry is
// static and outlives a test, and the tests never delete the shaders they make with new, so the
// registry has to be emptied after each one. Googletest calls TearDown before it destroys the
// fixture, so ClearAll runs while mDevice still exists.
class ShaderRecordsTest : public ::testing::Test {
protected:
    void TearDown() override { D3DShader::ClearAll(); }
    // Returns a reference into the device rather than a copy, so each call in an expectation sees
    // the constants as the preceding setter left them. vertexConstants is indexed by register,
    // then by component.
    const LiveState& Live() const { return mDevice.Device()->GetLiveState(); }
    test::HeadlessDevice mDevice;
};

// A miss names the shader when the caller has its name; only a lookup from a Symbol, which keeps
// no text, gives the name's hash.
TEST_F(ShaderRecordsTest, MissesNameTheShaderUnlessTheLookupHasOnlyItsHash)
{
    // The capture has to exist before the cases table below, because the lookups run while that
    // table is being initialised.
    test::ConsoleCapture console;
    K5PixelShader::CreateAll();
    // Formats the hash as the log does: 16 lower-case hex digits padded with zeros, which with the
    // terminator fit in the 24 bytes.
    const auto hash = [](const char* name) {
        char text[24];
        std::snprintf(text, sizeof text, "%016llx", (unsigned long long)Symbol(name).GetCRC());
        return std::string(text);
    };
    // The elements of a braced initialiser are evaluated left to right, which fixes the order of
    // the lookups and so of their log lines. An empty vertex name is a silent miss, while an empty
    // pixel name is answered with a shader.
    const struct {
        const char* what;
        bool answered, expected;
        std::string line;  // empty: no line
    } cases[] = {
        {"vertex, by name", D3DShader::FindShader("Harbor") != nullptr, false,
         "D3DShader::FindShader:Unable to find shader \"Harbor\""},
        {"vertex, by hash", D3DShader::FindShader(Symbol("Harbor")) != nullptr, false,
         "D3DShader::FindShader:Unable to find shader \"" + hash("Harbor") + "\""},
        {"vertex, empty name", D3DShader::FindShader("") != nullptr, false, ""},
        {"pixel, by name", K5PixelShader::FindShader("Glass") != nullptr, false,
         "K5PixelShader::FindShader:Unable to find pixel shader \"Glass\""},
        {"pixel, by hash", K5PixelShader::FindShader(Symbol("Glass")) != nullptr, false,
         "K5PixelShader::FindShader:Unable to find pixel shader \"" + hash("Glass") + "\""},
        {"pixel, found by name", K5PixelShader::FindShader("bump") != nullptr, true, ""},
        {"pixel, empty name is Simple", K5PixelShader::FindShader("") == K5PixelShader::FindShader(Symbol("Simple")),
         true, ""},
    };
    // The lookups ran in order above; their lines are read back in the same order.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.answered, c.expected) << c.what;
        if (!c.line.empty())
            expected.push_back(c.line);
    }
    std::vector<std::string> render;
    // Other channels may log freely. Comparing the whole list of Render lines checks the wording
    // and the order, and also that the silent cases and CreateAll added no line of their own.
    for (const test::ConsoleLine& line : console.LinesSince(0))
        if (line.channel == "Render")
            render.push_back(line.text);
    EXPECT_EQ(render, expected);
    // The fixture's TearDown clears only the vertex registry, so the pixel registry is emptied
    // here.
    K5PixelShader::ClearAll();
}

TEST_F(ShaderRecordsTest, VertexShadersAreMadeReleasedAndClearedWithTheirVariants)
{
    // One float3 position at offset 0 of stream 0, closed by the end marker that Direct3D
    // recognises by stream 0xFF.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
    // Later checks compare against this snapshot, so objects that were alive before the test do
    // not matter.
    const LiveCounts before = GetLiveCounts();
    // This shader gets no source, so it adds no device object. Only variant 2 of the other one
    // does, which is why the counts below rise by exactly one.
    auto* first = new test::TestVertexShader(Symbol("First"));
    auto* second = new test::TestVertexShader(Symbol("Toon"));
    second->SetSource(2, test::TestVertexProgramText(0),
                      std::vector<D3DVERTEXELEMENT9>(std::begin(elements), std::end(elements)));
    EXPECT_EQ(D3DShader::FindShader(Symbol("toon")), second);  // letter case folds
    EXPECT_EQ(D3DShader::FindShader(Symbol("First")), first);

    // A registry that holds objects is re-created in place, in registry order, with nothing new.
    D3DShader::CreateAll();
    // The second pass raises mCreates to 2 while the live counts stay one above the snapshot, so
    // re-creating must not leave the earlier objects behind.
    D3DShader::CreateAll();
    EXPECT_EQ(D3DShader::GetCount(), 2);
    EXPECT_EQ(second->mCreates, 2);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexShader), before.Live(ObjectKind::VertexShader) + 1);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexDeclaration), before.Live(ObjectKind::VertexDeclaration) + 1);
    // Held by reference on purpose: the same variant is read again after the release and after the
    // re-creation. It must not be read once ClearAll has run.
    const D3DShader::Variant& compiled = second->GetVariant(2);
    EXPECT_NE(compiled.mpVertexShader, nullptr);
    EXPECT_NE(compiled.mpDeclaration, nullptr);
    EXPECT_EQ(second->GetVariant(0).mpVertexShader, nullptr);

    D3DShader::ReleaseAll();
    D3DShader::ReleaseAll();  // a second release does nothing more
    EXPECT_EQ(compiled.mpVertexShader, nullptr);
    EXPECT_EQ(compiled.mpDeclaration, nullptr);
    EXPECT_EQ(D3DShader::GetCount(), 2);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexShader), before.Live(ObjectKind::VertexShader));
    D3DShader::CreateAll();  // after a reset
    EXPECT_NE(compiled.mpVertexShader, nullptr);

    // Unlike ReleaseAll, which keeps both records for a later CreateAll, this drops the records
    // along with their device objects.
    D3DShader::ClearAll();
    EXPECT_EQ(D3DShader::GetCount(), 0);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexShader), before.Live(ObjectKind::VertexShader));
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexDeclaration), before.Live(ObjectKind::VertexDeclaration));
}

TEST_F(ShaderRecordsTest, NamedConstantsLandInTheirDeclaredRegisters)
{
    D3DShader* shader = new test::TestVertexShader(Symbol("Skin"));
    ID3DXConstantTable* table = ID3DXConstantTable::Make();
    // The last two numbers are the first register and the register count, so Bones covers c20 to
    // c25.
    table->Declare({"WorldViewProj", ID3DXConstantTable::Class::MatrixColumns, 0, 4});
    table->Declare({"World", ID3DXConstantTable::Class::MatrixRows, 4, 4});
    table->Declare({"Bones", ID3DXConstantTable::Class::MatrixColumns, 20, 6});  // room for 1.5 matrices
    table->Declare({"silhouetteColor", ID3DXConstantTable::Class::Vector, 10, 1});
    table->Declare({"scale", ID3DXConstantTable::Class::Scalar, 11, 1});
    shader->GetVariant(3).mpConstantTable = table;

    D3DXMATRIX m;
    // Fills the matrix with 1 to 16, all different, so a transposed write shows: m[1][0] is 5
    // where m[0][1] is 2.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = (float)(r * 4 + c + 1);
    EXPECT_EQ(D3DShader::SetConstantMatrix(shader, 3, "WorldViewProj", &m), D3D_OK);
    EXPECT_EQ(D3DShader::SetConstantMatrix(shader, 3, "World", &m), D3D_OK);
    // c0 receives column 0, which is 1, 5, 9, 13, so component 1 is 5.
    EXPECT_EQ(Live().vertexConstants[0][1], m.m[1][0]);  // column major: one register per column
    EXPECT_EQ(Live().vertexConstants[5][0], m.m[1][0]);  // row major: one register per row
    EXPECT_EQ(Live().vertexConstants[7][3], m.m[3][3]);

    const D3DXMATRIX bones[2] = {m, m};
    // More than the constant holds: the part that fits is written and the call answers an error.
    EXPECT_EQ(D3DShader::SetConstantMatrixArray(shader, 3, "Bones", 2, bones), D3DERR_INVALIDCALL);
    // The second matrix starts at c24, so c25 holds its column 1: 2, 6, 10, 14. A write running on
    // into c26 would put 3 there instead of 0.
    EXPECT_EQ(Live().vertexConstants[25][2], m.m[2][1]);  // second matrix, second column
    EXPECT_EQ(Live().vertexConstants[26][0], 0.0f);       // past the declared registers
    EXPECT_EQ(D3DShader::SetConstantMatrix(shader, 3, "silhouetteColor", &m), D3DERR_INVALIDCALL);

    EXPECT_EQ(D3DShader::SetConstantVector(shader, 3, "silhouetteColor", Color(0.1f, 0.2f, 0.3f, 0.4f)), D3D_OK);
    EXPECT_EQ(Live().vertexConstants[10][3], 0.4f);
    EXPECT_EQ(D3DShader::SetConstantFloat(shader, 3, "scale", 2.5f), D3D_OK);
    EXPECT_EQ(Live().vertexConstants[11][0], 2.5f);

    // Without a usable variant the call answers an error and writes nothing.
    EXPECT_EQ(D3DShader::SetConstantFloat(nullptr, 3, "scale", 1.0f), D3DERR_INVALIDCALL);
    // Variant 4 was given no constant table, and -1 is no variant index.
    EXPECT_EQ(D3DShader::SetConstantFloat(shader, 4, "scale", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DShader::SetConstantFloat(shader, -1, "scale", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DShader::SetConstantMatrixArray(shader, 3, "Bones", -1, bones), D3DERR_INVALIDCALL);
    // The refused scalar calls all carried 1.0, so an unchanged 2.5 shows that none of them
    // reached c11.
    EXPECT_EQ(Live().vertexConstants[11][0], 2.5f);
}

TEST(PixelShaderRecords, DefaultComesWithCreationAndBackAfterClearing)
{
    // No fixture here, so the test empties the pixel registry itself at the end.
    K5PixelShader::CreateAll();
    K5PixelShader* def = K5PixelShader::FindShader(Symbol("Default"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetD3DShader(), nullptr);  // the fixed pipeline
    K5PixelShader::ReleaseDeviceObjects();
    K5PixelShader::ReleaseDeviceObjects();
    K5PixelShader::CreateAll();
    EXPECT_EQ(K5PixelShader::FindShader(Symbol("Default")), def);  // kept, not made again
    // Clearing destroys the record as well, so def is not used after this and the last lookup
    // checks only that some Default exists.
    K5PixelShader::ClearAll();
    EXPECT_EQ(K5PixelShader::GetCount(), 0);
    K5PixelShader::CreateAll();
    EXPECT_NE(K5PixelShader::FindShader(Symbol("Default")), nullptr);
    K5PixelShader::ClearAll();
}

TEST(ShaderParamsDefaults, BaseAnswers)
{
    // The base answers are neutral: unit scale, no offset, white opaque billboard colour, black
    // specular, and null for absent matrices and maps.
    const ShaderParams params;
    EXPECT_EQ(params.GetBillboardScale().x, 1.0f);
    EXPECT_EQ(params.GetBillboardScale().z, 1.0f);
    EXPECT_EQ(params.GetBillboardOffset().y, 0.0f);
    EXPECT_EQ(params.GetBillboardColor().g, 1.0f);
    EXPECT_EQ(params.GetBillboardColor().a, 1.0f);
    EXPECT_EQ(params.GetProjectionMatrix(), nullptr);
    EXPECT_EQ(params.GetWorldMatrix(), nullptr);
    EXPECT_EQ(params.GetDiffuseMap(), nullptr);
    EXPECT_EQ(params.GetToonOutlineColor().r, 1.0f);
    EXPECT_EQ(params.GetToonOutlineSize(), 1.0f);
    EXPECT_EQ(params.GetSpecularColor().r, 0.0f);
    EXPECT_EQ(params.GetSpecularColor().a, 1.0f);
    EXPECT_TRUE(params.GetLightingGroup().empty());
    EXPECT_EQ(params.GetAlphaMode(), 0);
}

} // namespace

namespace {

TEST_F(ShaderRecordsTest, BillboardIsAssembledFromItsRegisteredProgram)
{
    // The registry is empty at this point, so CreateAll makes the built-in shaders. With a shader
    // already registered it would only re-create that one, and Billboard would not be found.
    D3DShader::CreateAll();
    D3DShader* billboard = D3DShader::FindShader(Symbol("Billboard"));
    ASSERT_NE(billboard, nullptr);
    IDirect3DVertexShader9* vs = billboard->GetVariant(0).mpVertexShader;
    ASSERT_NE(vs, nullptr);
    const os::d3dx::ShaderProgram* program = os::d3dx::FindShaderProgram("Billboard");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(vs->GetProgram(), program);

    // position.xy x c11.xy + c10.xy through the rows c0..c3, colour c12 with the program's alpha 1.
    float c[256][4] = {};
    // Identity rows in c0 to c3 let the scaled and offset position through unchanged.
    for (int i = 0; i < 4; ++i)
        c[i][i] = 1.0f;
    // The colour's alpha of 0.1 differs from the expected 1, so a program that copied c12.w would
    // fail.
    const float offset[4] = {10.0f, 20.0f, 0.0f, 0.0f}, size[4] = {2.0f, 3.0f, 0.0f, 0.0f},
                colour[4] = {0.25f, 0.5f, 0.75f, 0.1f};
    std::copy(offset, offset + 4, c[10]);
    std::copy(size, size + 4, c[11]);
    std::copy(colour, colour + 4, c[12]);
    os::d3dx::VertexRegisters r;
    r.c = c;
    r.v[0] = {1.0f, 1.0f, 0.5f, 1.0f};
    r.v[1] = {0.25f, 0.75f, 0.0f, 0.0f};
    os::d3dx::RunVertexProgram(*program, r);
    // x is 1 x 2 + 10 = 12 and y is 1 x 3 + 20 = 23, while z and w keep the input's 0.5 and 1.
    EXPECT_EQ(r.oPos.x, 12.0f);
    EXPECT_EQ(r.oPos.y, 23.0f);
    EXPECT_EQ(r.oPos.z, 0.5f);
    EXPECT_EQ(r.oPos.w, 1.0f);
    EXPECT_EQ(r.oD[0].z, 0.75f);
    EXPECT_EQ(r.oD[0].w, 1.0f);
    EXPECT_EQ(r.oT[0].y, 0.75f);
}

} // namespace
