// The mesh script functions through the script engine: meshes named by resource name, changes
// made to the shared resource, and the answers for arguments outside the mesh (index outside the
// sets, a mesh without sets or positions, a blend mode outside 0-9, a texture that does not load).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/stream/MetaSerialize.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureFileWriter.h"
#include "render/objects/MeshTestMeshes.h"
#include "support/HeadlessDevice.h"
#include "support/MeshFileWriter.h"
#include "support/ScriptFixture.h"

namespace {

// Runs mesh script functions as command text and checks either the string they return or the mesh
// object behind the resource name. The constructor writes the files those names refer to: a tetra
// with two triangle sets, a mesh with one set but no positions, a mesh without sets, and a red
// texture. Commands go through the script engine, while Tetra() fetches the same shared resource
// from C++, so a change made by a script shows up there. Changes last through a test, so later
// checks depend on the commands before them.
class MeshScriptTest : public test::ScriptObjectTest {
protected:
    MeshScriptTest()
    {
        std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
        // The two sets get different modes so that an answer tells which set was read: 1 means the
        // first, 4 the second.
        mesh->mTriangleSets[0].mAlphaMode = 1;
        mesh->mTriangleSets[1].mAlphaMode = 4;
        mFs.WriteFile("tetra.d3dmesh", test::WriteMeshFile(*mesh));
        D3DMesh bare;  // sets, no buffers
        bare.mTriangleSets.AddDefaultElement();
        mFs.WriteFile("bare.d3dmesh", test::WriteMeshFile(bare));
        D3DMesh empty;  // no sets
        mFs.WriteFile("empty.d3dmesh", test::WriteMeshFile(empty));
        K5Texture texture;
        texture.CreateSolidColor(Color(1, 0, 0, 1));
        WriteTextureFile(texture, mFs.EnginePath("red.d3dtx"));
    }
    static std::string One(const std::string& expression)
    {
        // The "(none)" text keeps a call that returned no values apart from one that returned nil.
        const std::vector<std::string> results = Command("return " + expression);
        return results.empty() ? "(none)" : results[0];
    }
    D3DMesh& Tetra() { return *Handle<D3DMesh>(String("tetra.d3dmesh")).GetPtr(); }

    // Members are constructed before the constructor body runs, so the device already exists when
    // the body creates the texture.
    test::HeadlessDevice mDevice;
};

TEST_F(MeshScriptTest, VertexCountAndAlphaModes)
{
    EXPECT_EQ(One("MeshGetVertCount('tetra.d3dmesh')"), "4");
    EXPECT_EQ(One("MeshGetVertCount('bare.d3dmesh')"), "0");     // no positions
    EXPECT_EQ(One("MeshGetVertCount('missing.d3dmesh')"), "0");  // does not load

    struct Case {
        const char* index;
        const char* answer;
    };
    // Fractions are cut off, so 1.7 reads set 1 and gives 4. NaN (0/0) counts as index 0 and gives
    // 1. Index 2 is the first past the end, and 1e300 must not wrap round to a valid set.
    const Case cases[] = {{"0", "1"}, {"1.7", "4"}, {"0/0", "1"}, {"2", "nil"}, {"-1", "nil"}, {"1e300", "nil"}};
    for (const Case& c : cases)
        EXPECT_EQ(One(std::string("MeshGetAlphaMode('tetra.d3dmesh', ") + c.index + ")"), c.answer) << c.index;
    EXPECT_EQ(One("MeshGetAlphaMode('missing.d3dmesh', 0)"), "nil");
    EXPECT_EQ(One("MeshGetAlphaMode('empty.d3dmesh', 0)"), "nil");

    Command("MeshSetAlphaMode('tetra.d3dmesh', 5.9)");
    EXPECT_EQ(Tetra().mTriangleSets[0].mAlphaMode, 5);
    EXPECT_EQ(Tetra().mTriangleSets[1].mAlphaMode, 5);
    Command("MeshSetAlphaMode('tetra.d3dmesh', 3, 'extra')");  // not exactly two: kBlendNormal
    EXPECT_EQ(Tetra().mTriangleSets[1].mAlphaMode, 0);
    // 9 is the highest accepted mode. It also differs from the fallback 0, so the loop below can
    // tell a rejected mode from a reset.
    Command("MeshSetAlphaMode('tetra.d3dmesh', 9)");
    for (const char* bad : {"10", "-1", "1e300"}) {
        // The mark limits the check to lines logged by this one command.
        const size_t mark = mCapture.Mark();
        Command(std::string("MeshSetAlphaMode('tetra.d3dmesh', ") + bad + ")");
        EXPECT_EQ(Tetra().mTriangleSets[0].mAlphaMode, 9) << bad;
        const std::vector<test::ConsoleLine> lines = mCapture.LinesSince(mark);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_EQ(lines[0].channel, "ScriptError");
        EXPECT_EQ(lines[0].text.find("MeshSetAlphaMode: blend mode "), 0u) << lines[0].text;
    }
    // The loop ended with 1e300, so the last error shows that it was clamped to the largest int
    // before the range check.
    EXPECT_EQ(Lines("ScriptError").back(), "MeshSetAlphaMode: blend mode 2147483647 is not 0-9");
    Command("MeshSetAlphaMode('tetra.d3dmesh')");
    EXPECT_EQ(One("MeshGetAlphaMode('tetra.d3dmesh', 1)"), "0");
    Command("MeshSetAlphaMode('missing.d3dmesh', 2)");  // nothing to change, nothing logged
}

TEST_F(MeshScriptTest, DiffuseTextures)
{
    EXPECT_EQ(One("MeshGetDiffuseTexture('tetra.d3dmesh')"), "nil");  // the first set has none
    EXPECT_EQ(One("MeshGetDiffuseTexture('empty.d3dmesh')"), "nil");  // no sets
    EXPECT_EQ(One("MeshGetDiffuseTexture('missing.d3dmesh')"), "nil");

    Command("MeshSetDiffuseTexture('tetra.d3dmesh', 'nowhere.d3dtx')");
    EXPECT_TRUE(Tetra().mTriangleSets[0].mhDiffuseMap.IsEmpty());
    // Saved before the change, to compare afterwards.
    const int32_t index = Tetra().mTriangleSets[1].mDiffuseTextureIndex;
    Command("MeshSetDiffuseTexture('tetra.d3dmesh', 'red.d3dtx')");
    EXPECT_EQ(Tetra().mTriangleSets[0].mhDiffuseMap.GetObjectName(), "red.d3dtx");
    EXPECT_EQ(Tetra().mTriangleSets[1].mhDiffuseMap.GetObjectName(), "red.d3dtx");
    EXPECT_EQ(Tetra().mTriangleSets[1].mDiffuseTextureIndex, index);  // lists not rebuilt
    EXPECT_EQ(Tetra().mDiffuseTextureNames.mSize, 1);
    // Comparing the type name avoids relying on how the returned value prints.
    EXPECT_NE(One("type(MeshGetDiffuseTexture('tetra.d3dmesh'))"), "nil");
}

} // namespace
