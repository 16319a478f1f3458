// The .d3dmesh stored form: a mesh written by the engine reads back member for member and buffer
// for buffer; compressed slots decode against the predictions; a mesh read from compressed slots
// writes back readable; copies share device buffers; the dependent-texture operations; and the
// refusal table, one row per check, each failing the cache entry with one "Render" line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/MathUtil.h"
#include "meta/stream/MetaSerialize.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DResources.h"
#include "propset/PropertySet.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "render/objects/MeshTestMeshes.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/MeshFileWriter.h"
#include "support/MetaStreamHarness.h"
#include "support/TempFileSystem.h"
#include "support/VertexStreamWriter.h"
#include "support/VirtualSize.h"

namespace {

using namespace os::d3d;

// Shared setup for the mesh file tests. A test builds a mesh in memory, turns it into file bytes
// with the engine's own writer or with the test writer, and passes them to Load, which goes
// through the object cache the way a game resource does. What comes back is compared with the
// source mesh or with values the test computes itself. Refused files are judged by the null result
// and by the captured "Render" console lines. Cache and shaders are made anew for each test, and
// mHandle refers to the mesh loaded last.
class MeshFileTest : public test::ConsoleTest {
protected:
    void SetUp() override
    {
        // Assigning a default-built CacheServices drops what an earlier test in the same process
        // left there, before the new cache is made.
        GetCacheServices() = CacheServices();
        Meta::InitializeAllTypes();
        mpCache = new ObjCacheMgr;
        // The vertex and pixel shaders a device's creation makes, which a read set looks up by
        // name.
        D3DShader::CreateAll();
        K5PixelShader::CreateAll();
    }
    // Undoes SetUp in reverse: the cache goes first, while the shaders it may have handed to
    // loaded meshes still exist, then the pixel shaders, then the vertex shaders.
    void TearDown() override
    {
        delete mpCache;
        K5PixelShader::ClearAll();
        D3DShader::ClearAll();
    }

    // Writes the file and loads it through the cache; null when the load failed.
    D3DMesh* Load(const std::string& name, const std::vector<uint8_t>& file)
    {
        // The file has to be in place before the handle is resolved, because GetPtr is what sets
        // off the load. Each call replaces mHandle, so a test that loads twice must use a new name
        // for each file to be sure of a fresh load.
        mFs.WriteFile(name, file);
        mHandle = Handle<D3DMesh>(String(name.c_str()));
        return mHandle.GetPtr().Get();
    }

    // Takes a mark made with mCapture.Mark() just before the step under test, and keeps only the
    // "Render" channel, so lines from other channels can't upset a count of exactly one refusal.
    std::vector<std::string> RenderLines(size_t mark) const
    {
        std::vector<std::string> out;
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            if (line.channel == "Render")
                out.push_back(line.text);
        return out;
    }

    // Members are built before SetUp runs and destroyed after TearDown, so the headless device is
    // there when the shaders are created and outlives the cache. Being declared first, it also
    // goes last among the members.
    test::HeadlessDevice mDevice;
    test::TempFileSystem mFs;
    ObjCacheMgr* mpCache = nullptr;
    Handle<D3DMesh> mHandle;
};

// Serializes through the mesh's own operation, which also works on the mesh: the tests read
// mVersion and mFlags from it afterwards, hence the non-const reference. The ASSERT sits in a
// lambda, so a failed write ends only the lambda; the caller still gets the bytes written so far,
// with the failure recorded.
std::vector<uint8_t> EngineWrite(D3DMesh& mesh, bool blocked = false)
{
    return test::WriteStream(
        [&](MetaStream& s) { ASSERT_EQ(test::RunOp(mesh, eMetaOpSerialize, &s), eMetaOp_Succeed); }, blocked);
}

// A mesh with every slot, palettes, skinning records and two sets whose members are off their
// defaults.
std::unique_ptr<D3DMesh> MakeFullMesh()
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    // Starts at 2 because MakeTetra already supplies the indices (slot 0) and the positions (slot
    // 1).
    for (int slot = 2; slot < D3DMesh::kSlotCount; ++slot)
        test::FillSlot(*mesh, slot);
    mesh->mbVertexAlphaSupport = true;
    mesh->mbMeshHasSmoothNormalsSupport = true;
    mesh->mbLightmaps = true;
    mesh->mbMeshHasVertexAlpha = true;
    mesh->mTriangleStripState = 1;
    mesh->mBoundingBox = BoundingBox(Vector3(-1, -2, -3), Vector3(4, 5, 6));
    DCArray<D3DMesh::PaletteEntry>* palette = mesh->mBonePalettes.AddDefaultElement();
    palette->AddDefaultElement()->mBoneName = Symbol("root");
    palette->AddDefaultElement()->mBoneName = Symbol("arm");
    D3DMesh::SkinningEntry* skin = mesh->mSkinningData.AddDefaultElement();
    skin->mBoneCount = 3;
    skin->mNumVerts = 4;
    // The last of the three bones, so a reader that stops early or mixes up the order of the array
    // is noticed.
    skin->mBoneIndex[2] = 77;
    D3DMesh::TriangleSet& set = mesh->mTriangleSets[1];
    set.mVertexShaderName = Symbol("Toon");
    // Valid only because one palette was added above; an index with no palette behind it is
    // refused on load, as the refusal table shows.
    set.mBonePaletteIndex = 0;
    set.mLightingGroup = "rim";
    set.mBoundingBox = BoundingBox(Vector3(0, 0, 0), Vector3(1, 1, 1));
    set.mBoundingSphere = Sphere(Vector3(0.5f, 0.5f, 0.5f), 0.9f);
    set.mhDiffuseMap = Handle<K5Texture>(String("Stone.d3dtx"));
    set.mhBumpMap = Handle<K5Texture>(String("bump.d3dtx"));
    set.mbHasPixelShader_RemoveMe = true;
    // Both entries lie within the 12 indices of the tetrahedron. Strip values that run past them
    // would make the load fail.
    set.mTriStrips.Add(6);
    set.mTriStrips.Add(9);
    set.mNumTotalIndices = 3;
    set.mfBumpHeight = 2.5f;
    set.mSpecularColor = Color(0.1f, 0.2f, 0.3f, 0.4f);
    set.mToonOffset = Vector2(0.25f, -0.5f);
    set.mAlphaMode = 8;
    set.mToonNumShades = 6;
    set.mGlowIntensity = 0.75f;
    set.mbToonRendering = true;
    mesh->mTriangleSets[0].mBoundingSphere = Sphere(Vector3(), 1.0f);
    return mesh;
}

// Runs the whole round trip twice, once for each stream layout WriteStream offers, with the same
// expectations for both.
TEST_F(MeshFileTest, EngineWrittenMeshReadsBackMemberForMemberAndBufferForBuffer)
{
    std::unique_ptr<D3DMesh> mesh = MakeFullMesh();
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        const std::vector<uint8_t> file = EngineWrite(*mesh, blocked);
        EXPECT_EQ(mesh->mVersion, 1);
        // Bits 0 to 11 are all set, which is what a mesh with every slot filled has after it is
        // written.
        EXPECT_EQ(mesh->mFlags.mFlags, 0xFFFu);
        EXPECT_TRUE(mesh->mbDeformable);  // bit 4
        // Each pass has its own file name, so the second loads its own bytes instead of finding
        // the first pass's mesh in the cache.
        D3DMesh* back = Load(blocked ? "full_blocked.d3dmesh" : "full.d3dmesh", file);
        ASSERT_NE(back, nullptr);
        // The name comes from the stored member and not from the file, which is called
        // full.d3dmesh or full_blocked.d3dmesh.
        EXPECT_EQ(back->mName, "tetra.d3dmesh");
        EXPECT_EQ(back->mVersion, 1);
        EXPECT_TRUE(back->mbDeformable);
        EXPECT_EQ(back->mBoundingBox.mMax, Vector3(4, 5, 6));
        EXPECT_TRUE(back->mbLightmaps && back->mbVertexAlphaSupport && back->mbMeshHasVertexAlpha &&
                    back->mbMeshHasSmoothNormalsSupport);
        ASSERT_EQ(back->mBonePalettes.mSize, 1);
        ASSERT_EQ(back->mBonePalettes[0].mSize, 2);
        EXPECT_EQ(back->mBonePalettes[0][1].mBoneName, Symbol("arm"));
        // MakeFullMesh never sets this member, so the check covers a default value that has to
        // survive the trip too.
        EXPECT_EQ(back->mBonePalettes[0][1].mSkeletonIndex, -1);
        ASSERT_EQ(back->mSkinningData.mSize, 1);
        EXPECT_EQ(back->mSkinningData[0].mBoneIndex[2], 77);
        EXPECT_EQ(back->mSkinningData[0].mNumVerts, 4u);
        ASSERT_EQ(back->mTriangleSets.mSize, 2);
        const D3DMesh::TriangleSet& s = back->mTriangleSets[1];
        // The names read give way to the shader choice made after every read: a deformable toon
        // set with an outline.
        EXPECT_EQ(s.mVertexShaderName, Symbol("CartoonDeform"));
        EXPECT_EQ(s.mPixelShaderName, Symbol("Cartoon"));
        EXPECT_EQ(s.mStartIndex, 6);
        EXPECT_EQ(s.mBonePaletteIndex, 0);
        EXPECT_EQ(s.mLightingGroup, "rim");
        // Exact float comparison is right here: the stored form keeps the bits, so 0.9f must come
        // back as the same 0.9f and not merely close to it.
        EXPECT_EQ(s.mBoundingSphere.mRadius, 0.9f);
        EXPECT_EQ(s.mhDiffuseMap.GetObjectName().LowerCaseCopy(), "stone.d3dtx");
        EXPECT_EQ(s.mTriStrips.mSize, 2);
        EXPECT_EQ(s.mTriStrips[1], 9);
        EXPECT_EQ(s.mfBumpHeight, 2.5f);
        EXPECT_EQ(s.mSpecularColor.b, 0.3f);
        EXPECT_EQ(s.mToonOffset.y, -0.5f);
        EXPECT_EQ(s.GetAlphaMode(), 8);
        EXPECT_EQ(s.mToonNumShades, 6);
        EXPECT_EQ(s.GetGlowIntensity(), 0.75f);
        EXPECT_TRUE(s.mbToonRendering);
        // MakeFullMesh leaves the outline size alone, so 3.0 is the default. The getter returns
        // half the member, 1.5, so the two must not be used in place of each other.
        EXPECT_EQ(s.mToonOutlineSize, 3.0f);
        EXPECT_EQ(s.GetToonOutlineSize(), 1.5f);
        EXPECT_EQ(back->mTriangleSets[0].mLightingGroup, "default");
        EXPECT_EQ(test::Indices(back->mpIndexBuffer), test::Indices(mesh->mpIndexBuffer));
        // Slot 0 holds the indices and was compared just above; the vertex buffers start at slot
        // 1.
        for (int slot = 1; slot < D3DMesh::kSlotCount; ++slot) {
            SCOPED_TRACE(slot);
            ASSERT_NE(back->GetVertexBuffer(slot), nullptr);
            EXPECT_EQ(back->GetVertexBuffer(slot)->mVertSize, test::SlotStride(slot));
            EXPECT_EQ(test::BufferBytes(back->GetVertexBuffer(slot)), test::BufferBytes(mesh->GetVertexBuffer(slot)));
        }
        // The name lists: lower-cased, sorted, the empty diffuse name included.
        ASSERT_EQ(back->mDiffuseTextureNames.mSize, 2);
        // Set 0 has no diffuse map, so its name is empty and sorts ahead of "stone.d3dtx". The
        // sets' indices below follow from that order: 0 for set 0, 1 for set 1.
        EXPECT_EQ(back->mDiffuseTextureNames[0], "");
        EXPECT_EQ(back->mDiffuseTextureNames[1], "stone.d3dtx");
        EXPECT_EQ(back->mTriangleSets[0].mDiffuseTextureIndex, 0);
        EXPECT_EQ(back->mTriangleSets[1].mDiffuseTextureIndex, 1);
        // Unlike the diffuse list, this one leaves empty names out: set 0 has no bump map, yet the
        // size is 1. With no light map on either set, the light map list is empty.
        EXPECT_EQ(back->mBumpMapNames.mSize, 1);
        EXPECT_EQ(back->mLightMapNames.mSize, 0);
        EXPECT_GT(back->GetRenderMeshId(), 0u);
    }
}

// Covers cases where the slot bits alone don't tell the story: vertex alpha that is flagged but
// not stored, the deformable state that comes with blend weights, and set names in an older
// layout.
TEST_F(MeshFileTest, ConditionalSlotsDeformableBitLegacyNamesAndRenderMeshIds)
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    test::FillSlot(*mesh, D3DMesh::kSlotVertexAlpha);
    test::FillSlot(*mesh, D3DMesh::kSlotBlendWeights);
    // The slot is filled but its support member is off. The writer still sets bit 11 and leaves
    // the bytes out, so the reader has to go by this member and not by the bit; the load below
    // ends with mpVertexAlpha null.
    mesh->mbVertexAlphaSupport = false;
    // "A.d3dtx" and "a.d3dtx" differ only in case. Names are lower-cased before they are listed,
    // so both sets must share one entry.
    mesh->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("A.d3dtx"));
    mesh->mTriangleSets[1].mhDiffuseMap = Handle<K5Texture>(String("a.d3dtx"));
    std::vector<uint8_t> file = EngineWrite(*mesh);
    EXPECT_EQ(mesh->mFlags.mFlags & (1u << 11), 1u << 11);  // the bit, without the payload
    // Changed after the bytes were made, so it can't affect the file; the loaded mesh must still
    // come out deformable from what was stored.
    mesh->mbDeformable = false;
    mesh->mbVertexAlphaSupport = false;
    D3DMesh* back = Load("alpha.d3dmesh", file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mpVertexAlpha, nullptr);
    EXPECT_TRUE(back->mbDeformable);
    EXPECT_EQ(back->mDiffuseTextureNames.mSize, 1);
    EXPECT_EQ(back->mTriangleSets[0].mDiffuseTextureIndex, back->mTriangleSets[1].mDiffuseTextureIndex);
    // Copied out before the reload, since the mesh behind back may not outlive it. The reloaded
    // mesh must have a higher id, so anything keyed by the old id can't be taken for the new mesh.
    const uint32_t firstId = back->GetRenderMeshId();
    mHandle.GetHandleObjectInfo()->Reload();
    EXPECT_GT(mHandle.GetPtr()->GetRenderMeshId(), firstId);

    // An empty vertex shader name takes the legacy string that follows the set's members.
    D3DMesh::TriangleSet stored;
    // Builds the older layout by hand: the plain member-wise serializer writes the default set,
    // whose shader name is empty, and the string is put straight after it. Reading with RunOp then
    // goes through the set's own operation, which picks the string up.
    file = test::WriteStream([&](MetaStream& s) {
        Meta::MetaOperation_Serialize(&stored, GetMetaClassDescription<D3DMesh::TriangleSet>(), nullptr, &s);
        test::PutText(s, "Bump");
    }, false);
    D3DMesh::TriangleSet legacy;
    MetaStream in;
    ASSERT_TRUE(test::OpenForRead(in, file));
    ASSERT_EQ(test::RunOp(legacy, eMetaOpSerialize, &in), eMetaOp_Succeed);
    EXPECT_EQ(legacy.mVertexShaderName, Symbol("Bump"));
    EXPECT_EQ(legacy.mPixelShaderName, Symbol("Simple"));

    // A mesh with no buffers is valid: no slot bit is set, nothing is created, and the load
    // succeeds instead of being refused as empty.
    D3DMesh bare;
    back = Load("bare.d3dmesh", test::WriteMeshFile(bare));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mFlags.mFlags, 0u);
    EXPECT_EQ(back->mpPositions, nullptr);
}

// Compressed slots: positions, weights and texture coordinates from runs the test computes;
// normals and tangents against the predictions, the normal ones computed here from the positions.
TEST_F(MeshFileTest, CompressedSlotsDecodeAgainstThePredictionsAndWriteBackRaw)
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    // Normals (2), blend weights (4), the four texture coordinate slots (6 to 9) and tangents
    // (10). They exist here so the file has headers with counts and strides for them; the payloads
    // come from the compressed blocks made below.
    for (int slot : {2, 4, 6, 7, 8, 9, 10})
        test::FillSlot(*mesh, slot);
    const float r = 1.0f;
    // Maps a 4-bit code onto the range -r to r in 15 equal steps: 0 gives -1, 15 gives 1, and 7
    // gives -1 + 14/15 = -1/15. No code gives exactly 0, which is why the corners drift a little
    // off the axes.
    auto delta = [&](uint32_t code) { return -r + 2.0f * r * (float)code / 15.0f; };
    std::map<int, std::vector<uint8_t>> compressed;

    // Positions: the tetrahedron's corners from (0, 0, 0), steps of exact codes.
    test::StreamBlock positions;
    positions.kind = test::StreamKind::Positions;
    positions.widthBits[0] = positions.widthBits[1] = positions.widthBits[2] = 4;
    test::StreamRun run;
    run.quantised = false;
    run.rawRange = r;
    run.widths[0] = run.widths[1] = run.widths[2] = 4;
    const uint32_t half = 15 / 2;  // 7: a delta of -1/15
    // Three entries for four vertices: vertex 0 is the block's first value. Each entry is a step
    // from the vertex before it: (1, -1/15, -1/15), then (0, 14/15, -2/15), then (-1/15, -1/15,
    // 13/15).
    run.vertices = {{false, {15, half, half}}, {false, {0, 15, half}}, {false, {half, 0, 15}}};
    positions.runs = {run};
    compressed[1] = test::EncodeBlock(positions);
    Vector3 expected[4];
    expected[0] = Vector3();
    // Steps are added to the previous decoded corner and not to the origin, so a mistake in one
    // vertex would show in each later one.
    for (int v = 1; v < 4; ++v) {
        const auto& c = run.vertices[(size_t)v - 1].codes;
        expected[v] = expected[v - 1] + Vector3(delta(c[0]), delta(c[1]), delta(c[2]));
    }

    // The normals the test predicts: averaged, normalised face normals (p0 - p1) x (p0 - p2).
    Vector3 sums[4];
    int faces[4] = {0, 0, 0, 0};
    for (int t = 0; t < 4; ++t) {
        const uint16_t* tri = &test::kTetraIndices[3 * t];
        const Vector3 p0 = expected[tri[0]], p1 = expected[tri[1]], p2 = expected[tri[2]];
        // Both edges run into p0 instead of out of it; the two sign changes cancel, so the normal
        // points the same way as (p1 - p0) x (p2 - p0). It is brought to unit length before it is
        // summed, so large faces weigh no more than small ones.
        Vector3 n = Cross(p0 - p1, p0 - p2);
        n = n / std::sqrt(Dot(n, n));
        for (int k = 0; k < 3; ++k) {
            sums[tri[k]] = sums[tri[k]] + n;
            ++faces[tri[k]];
        }
    }
    Vector2 angles[4];
    for (int v = 0; v < 4; ++v) {
        Vector3 n = sums[v] / (float)faces[v];
        n = n / std::sqrt(Dot(n, n));
        angles[v] = NormalToSpherical(n);
    }
    test::StreamBlock normals;
    normals.kind = test::StreamKind::Directions;
    // Vertex 0 has no prediction to lean on in the block, so its two angles are stored outright.
    normals.first[0] = angles[0].x;
    normals.first[1] = angles[0].y;
    test::StreamRun zero;  // widths 0: every vertex its prediction exactly
    zero.quantised = false;
    zero.rawRange = 1.0f;
    zero.vertices.resize(3);
    normals.runs = {zero};
    compressed[2] = test::EncodeBlock(normals);
    // The block is the same as the one for normals, so the tangent of vertex 0 is simply the first
    // normal's angles. Later vertices carry no correction and must land on their tangent
    // predictions, which is why the check below looks at vertex 2.
    test::StreamBlock tangents = normals;
    compressed[10] = test::EncodeBlock(tangents);

    test::StreamBlock weights;
    weights.kind = test::StreamKind::Weights;
    // Two weights are stored and the third is what is left of 1: 0.5 and 0.25 leave 0.25 for
    // vertex 0. The sum of all three is checked for each vertex.
    weights.widthBits[0] = weights.widthBits[1] = 4;
    weights.first[0] = 0.5f;
    weights.first[1] = 0.25f;
    test::StreamRun weightRun = run;
    // A true flag repeats the previous vertex, whatever its codes. Vertex 1 thus keeps 0.5 and
    // 0.25; vertex 2 moves by 1/15 and -1/15 to about 0.567 and 0.183; vertex 3 repeats vertex 2.
    weightRun.vertices = {{true, {0, 0, 0}}, {false, {8, half, 0}}, {true, {0, 0, 0}}};
    weights.runs = {weightRun};
    compressed[4] = test::EncodeBlock(weights);

    test::StreamBlock uvs;
    uvs.kind = test::StreamKind::TexCoords;
    uvs.widthBits[0] = uvs.widthBits[1] = 4;
    uvs.first[0] = 0.5f;
    test::StreamRun uvRun = run;
    // Vertex 1 steps from (0.5, 0) by (1, -1) to (1.5, -1). Texture coordinates aren't held to the
    // range 0 to 1.
    uvRun.vertices = {{false, {15, 0, 0}}, {false, {half, 15, 0}}, {false, {0, half, 0}}};
    uvs.runs = {uvRun};
    for (int slot : {6, 7, 8, 9})
        compressed[slot] = test::EncodeBlock(uvs);
    compressed[0] = test::EncodeIndices(std::vector<uint16_t>(test::kTetraIndices, test::kTetraIndices + 12));

    D3DMesh* back = Load("packed.d3dmesh", test::WriteMeshFile(*mesh, compressed));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(test::Indices(back->mpIndexBuffer), std::vector<uint32_t>(test::kTetraIndices, test::kTetraIndices + 12));
    // The predictions are made from the loaded mesh, so they use the decoded positions and
    // indices, while angles came from the test's own arithmetic. If these differ, the normals
    // compared further down would be off as well.
    const std::vector<Vector2> predicted = PredictNormalAngles(*back);
    ASSERT_EQ(predicted.size(), 4u);
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        EXPECT_FLOAT_EQ(predicted[(size_t)v].x, angles[v].x);
        EXPECT_FLOAT_EQ(predicted[(size_t)v].y, angles[v].y);
        float p[3], n[3], w[3], uv[2];
        // The buffers are plain bytes, so floats are copied out instead of read through a cast
        // pointer. Three-component slots step 12 bytes a vertex, texture coordinates 8.
        std::memcpy(p, test::BufferBytes(back->mpPositions).data() + v * 12, 12);
        EXPECT_FLOAT_EQ(p[0], expected[v].x);
        EXPECT_FLOAT_EQ(p[1], expected[v].y);
        EXPECT_FLOAT_EQ(p[2], expected[v].z);
        std::memcpy(n, test::BufferBytes(back->mpNormals).data() + v * 12, 12);
        // Normals are stored as two angles and expanded to three components on load. The expected
        // value goes through the same conversion, and the small tolerance leaves room for its
        // trigonometry.
        const Vector3 unit = SphericalToNormal(angles[v].x, angles[v].y);
        EXPECT_NEAR(n[0], unit.x, 1e-6f);
        EXPECT_NEAR(n[1], unit.y, 1e-6f);
        EXPECT_NEAR(n[2], unit.z, 1e-6f);
        std::memcpy(w, test::BufferBytes(back->mpBlendWeights).data() + v * 12, 12);
        EXPECT_FLOAT_EQ(w[0] + w[1] + w[2], 1.0f);
        std::memcpy(uv, test::BufferBytes(back->mpTexCoords3).data() + v * 8, 8);
        if (v == 1) {
            EXPECT_FLOAT_EQ(uv[0], 0.5f + delta(15));
        }
    }
    float w1[3];
    // Byte 12 is the start of vertex 1, which repeats vertex 0, so its first weight must be
    // exactly 0.5 with no rounding from a step.
    std::memcpy(w1, test::BufferBytes(back->mpBlendWeights).data() + 12, 12);
    EXPECT_EQ(w1[0], 0.5f);  // repeated
    // Tangents decode to their own predictions after vertex 0.
    const std::vector<Vector2> tangentAngles = PredictTangentAngles(*back);
    float t2[3];
    // Byte 24 is vertex 2: two vertices of 12 bytes come before it.
    std::memcpy(t2, test::BufferBytes(back->mpTangents).data() + 24, 12);
    const Vector3 t2Expected = SphericalToNormal(tangentAngles[2].x, tangentAngles[2].y);
    EXPECT_NEAR(t2[0], t2Expected.x, 1e-6f);
    EXPECT_NEAR(t2[2], t2Expected.z, 1e-6f);

    // Written back by the engine, every slot is raw and reads back the same.
    const std::vector<uint8_t> rewritten = EngineWrite(*back);
    D3DMesh* again = Load("packed_again.d3dmesh", rewritten);
    ASSERT_NE(again, nullptr);
    for (int slot : {1, 2, 4, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(again->GetVertexBuffer(slot)->IsCompressed());
        EXPECT_EQ(test::BufferBytes(again->GetVertexBuffer(slot)),
                  test::BufferBytes(mHandle.GetPtr()->GetVertexBuffer(slot)));
    }
    EXPECT_FALSE(again->mpIndexBuffer->IsCompressed());
}

// The normal predictions against the per-triangle, per-vertex computation written out here, bit
// for bit: meshes whose sets hold triangle counts that are not multiples of four, sets sharing
// vertices and triangles, a set outside the indices, degenerate triangles, vertices without faces,
// flat and random positions, a NaN position, and 16- and 32-bit indices.
TEST_F(MeshFileTest, NormalPredictionsMatchThePlainComputationBitForBit)
{
    // A triangle without area has a cross product of length 0; dividing by 1 keeps it zero where
    // dividing by 0 would give NaN. A NaN length fails the comparison and is divided by, so NaN
    // passes on into the result.
    auto normalised = [](const Vector3& v) {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return v / (length < 1e-20f ? 1.0f : length);
    };
    struct Case {
        const char* name;
        int32_t vertices;
        bool wideIndices;
        bool flat;  // a grid in one plane: every normal straight up
        bool nan;   // one position NaN
    };
    const Case cases[] = {
        {"random, 16-bit", 97, false, false, false},
        {"random, 32-bit", 97, true, false, false},
        {"flat grid", 64, false, true, false},
        {"NaN position", 40, false, false, true},
    };
    uint32_t seed = 56;
    // A fixed seed makes each run use the same data. Unsigned overflow wraps, as the generator
    // needs, and the low 8 bits are dropped because they repeat soonest. The seed runs on from
    // case to case, so adding or moving a case changes the data of those after it.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> positions((size_t)c.vertices * 3);
        for (int32_t v = 0; v < c.vertices; ++v) {
            float* p = &positions[(size_t)v * 3];
            if (c.flat) {
                // Vertex 13 lands at (5, 1, 2): eight to a row, all at height 2.
                p[0] = (float)(v % 8), p[1] = (float)(v / 8), p[2] = 2.0f;
            } else {
                for (int a = 0; a < 3; ++a)
                    p[a] = (float)(next() % 2001) / 1000.0f - 1.0f;
            }
        }
        if (c.nan)
            positions[5 * 3 + 1] = std::nanf("");
        // Triangles over all but the last three vertices (over every vertex with 32-bit indices,
        // the last one included), a few degenerate (two equal corners).
        std::vector<uint32_t> indices;
        // With 97 vertices and 16-bit indices the triangles use 0 to 93, so the last three have no
        // face and must get the prediction for a zero normal.
        const int32_t used = c.wideIndices ? c.vertices : c.vertices - 3;
        for (int t = 0; t < 61; ++t) {
            const uint32_t a = next() % (uint32_t)used, b = next() % (uint32_t)used;
            // Each ninth triangle repeats its first corner, which makes 7 of the 61 degenerate.
            const uint32_t d = t % 9 == 0 ? a : next() % (uint32_t)used;
            indices.insert(indices.end(), {a, b, d});
        }
        if (c.flat) {
            indices.clear();
            // Only rows 0 to 6 of the 8 are joined, giving 6 x 7 squares and 84 triangles.
            // Vertices 56 to 63 stay without faces. Both triangles of a square wind the same way,
            // so their normals agree.
            for (int32_t y = 0; y + 1 < 7; ++y)
                for (int32_t x = 0; x + 1 < 8; ++x) {
                    const uint32_t a = (uint32_t)(y * 8 + x), b = a + 1, d = a + 8, e = d + 1;
                    indices.insert(indices.end(), {a, b, d, b, e, d});
                }
        }
        auto mesh = std::make_unique<D3DMesh>();
        mesh->mpPositions = test::MakeBuffer(c.vertices, 12, positions.data());
        mesh->mpIndexBuffer = new K5IndexBuffer;
        mesh->mpIndexBuffer->Create((int32_t)indices.size(), c.wideIndices ? D3DFMT_INDEX32 : D3DFMT_INDEX16);
        ASSERT_TRUE(mesh->mpIndexBuffer->Lock());
        for (size_t i = 0; i < indices.size(); ++i)
            mesh->mpIndexBuffer->SetIndex((int32_t)i, indices[i]);
        mesh->mpIndexBuffer->Unlock();
        const int32_t triangles = (int32_t)indices.size() / 3;
        // Sets of 7, 1 and the rest of the triangles, one over the first 5 again, an empty one and
        // one past the indices (skipped).
        const int32_t ranges[][2] = {{0, 7}, {7, 1}, {8, triangles - 8}, {0, 5}, {3, 0}, {triangles - 2, 5}};
        for (const auto& r : ranges) {
            D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
            // The start counts indices while the length counts triangles, hence the factor of 3 on
            // one only.
            set->mStartIndex = 3 * r[0];
            set->mNumPrimitives = r[1];
        }

        std::vector<Vector3> sums((size_t)c.vertices);
        std::vector<int32_t> faces((size_t)c.vertices, 0);
        // Sets and triangles are walked in file order on purpose. Float addition depends on its
        // order, so summing the same normals another way could change the last bits and break the
        // exact comparison.
        for (const auto& r : ranges) {
            if (r[0] + r[1] > triangles)
                continue;
            for (int32_t t = r[0]; t < r[0] + r[1]; ++t) {
                const uint32_t* tri = &indices[3 * (size_t)t];
                auto at = [&](uint32_t v) {
                    return Vector3(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]);
                };
                const Vector3 n = normalised(Cross(at(tri[0]) - at(tri[1]), at(tri[0]) - at(tri[2])));
                for (int k = 0; k < 3; ++k) {
                    sums[tri[k]] = sums[tri[k]] + n;
                    ++faces[tri[k]];
                }
            }
        }
        const std::vector<Vector2> predicted = PredictNormalAngles(*mesh);
        ASSERT_EQ(predicted.size(), (size_t)c.vertices);
        for (int32_t v = 0; v < c.vertices; ++v) {
            // The sum is divided by the face count before it is normalised. The direction would be
            // the same without that step, but the rounding might not be, and the bits are what is
            // compared.
            const Vector3 n = faces[(size_t)v] > 0 ? normalised(sums[(size_t)v] / (float)faces[(size_t)v]) : Vector3();
            const Vector2 expected = NormalToSpherical(n);
            // Compares bytes because == would not do: a NaN never equals itself, which would fail
            // the NaN case, and 0.0 equals -0.0, which would hide a difference.
            EXPECT_EQ(std::memcmp(&predicted[(size_t)v], &expected, sizeof(Vector2)), 0)
                << "vertex " << v << ": " << predicted[(size_t)v].x << ", " << predicted[(size_t)v].y << " for "
                << expected.x << ", " << expected.y;
        }
        if (c.flat) {
            // Vertex 9 is (1, 1), inside the grid, so every face around it points straight up.
            EXPECT_EQ(predicted[9].y, 0.0f);  // straight up
        }
    }
}

TEST_F(MeshFileTest, CopiesShareDeviceBuffersAndReleaseEachOnceInEitherOrder)
{
    for (bool copyFirst : {false, true}) {
        // The mesh from MakeFullMesh is a temporary that dies at the end of this statement, so
        // original is itself a copy whose source is gone; its buffers must outlive that source.
        auto* original = new D3DMesh(*MakeFullMesh());
        IDirect3DVertexBuffer9* positions = original->mpPositions->mpD3DBuffer;
        IDirect3DIndexBuffer9* indices = original->mpIndexBuffer->GetD3DBuffer();
        // The test holds a reference of its own so the device buffers survive both deletes. The
        // last Release then returns the exact count: 0 if each mesh let go once, more if one of
        // them kept its reference.
        positions->AddRef();
        indices->AddRef();
        auto* copy = new D3DMesh(*original);
        EXPECT_EQ(copy->mpPositions->mpD3DBuffer, positions);
        // The wrapper objects are separate, one for each mesh; only the device buffer inside is
        // shared.
        EXPECT_NE(copy->mpPositions, original->mpPositions);
        EXPECT_EQ(copy->mTriangleSets.mSize, 2);
        EXPECT_EQ(copy->mBonePalettes[0][0].mBoneName, Symbol("root"));
        delete (copyFirst ? copy : original);
        delete (copyFirst ? original : copy);
        EXPECT_EQ(positions->Release(), 0u);
        EXPECT_EQ(indices->Release(), 0u);
    }
}

// Three operations that walk a mesh's textures or sizes, followed by the getters a set offers for
// its material.
TEST_F(MeshFileTest, DependentTexturesLockCollectAndStatistics)
{
    std::unique_ptr<D3DMesh> mesh = MakeFullMesh();
    mesh->mTriangleSets[0].mhToonLightQuantized = Handle<K5Texture>(String("Ramp.d3dtx"));
    mesh->mTriangleSets[0].mhSpecularColorMap = Handle<K5Texture>(String("spec.d3dtx"));
    HandleObjectInfo* diffuse = mesh->mTriangleSets[1].mhDiffuseMap.GetHandleObjectInfo();
    HandleObjectInfo* spec = mesh->mTriangleSets[0].mhSpecularColorMap.GetHandleObjectInfo();
    // Compared as a difference, since the handle may already hold locks. Locking and unlocking
    // must balance, or the texture would stay locked after the mesh is done with it.
    const int32_t before = diffuse->mLockCount;
    EXPECT_EQ(test::RunOp(*mesh, eMetaOpLockDependents, nullptr), eMetaOp_Succeed);
    EXPECT_EQ(diffuse->mLockCount, before + 1);
    // The specular colour map is not among the textures that are locked with the mesh, and it is
    // missing from the collected names below as well.
    EXPECT_EQ(spec->mLockCount, 0);
    test::RunOp(*mesh, eMetaOpUnlockDependents, nullptr);
    EXPECT_EQ(diffuse->mLockCount, before);

    Set<String> names;
    EXPECT_EQ(test::RunOp(*mesh, 37, &names), eMetaOp_Succeed);
    // Names arrive lower-cased and without blanks: set 0 has no diffuse map, yet no empty string
    // appears, unlike in the mesh's own diffuse list.
    EXPECT_EQ(names, (Set<String>{"stone.d3dtx", "bump.d3dtx", "ramp.d3dtx"}));

    PropertySet stats;
    // The same mesh is counted twice into one property set, first as deformable and then not. Its
    // 4 vertices go to one key or the other: "Mesh Verts" is 4 and not 8, so deformable vertices
    // are not part of it.
    mesh->mbDeformable = true;
    test::RunOp(*mesh, 39, &stats);
    mesh->mbDeformable = false;
    test::RunOp(*mesh, 39, &stats);
    int value = 0;
    EXPECT_TRUE(stats.GetKeyValue<int>(Symbol("Number of Deformable Meshes"), value, false) && value == 1);
    EXPECT_TRUE(stats.GetKeyValue<int>(Symbol("Mesh Verts"), value, false) && value == 4);
    EXPECT_TRUE(stats.GetKeyValue<int>(Symbol("Mesh Deformable Verts"), value, false) && value == 4);

    // The material queries of a set.
    const D3DMesh::TriangleSet& set = mesh->mTriangleSets[1];
    EXPECT_EQ(set.GetWorldMatrix(), &RenderDevice::GetWorldMatrix());
    EXPECT_EQ(set.GetLightingGroup(), "rim");
    EXPECT_EQ(set.GetBoundingBoxCenter(), Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(set.GetDiffuseMap(), nullptr);  // no such file
    EXPECT_EQ(set.GetBillboardScale(), Vector3(1, 1, 1));
}

// One row per check: the file fails whole, the cache entry is marked failed, and exactly one
// "Render" line names the mesh, the place and the reason.
TEST_F(MeshFileTest, RefusalTable)
{
    using Raw = std::map<int, std::vector<uint8_t>>;
    struct Row {
        const char* name;
        // change edits the mesh members, which become the file's headers, and may give the payload
        // of a slot by number: compressed takes an encoded block, raw takes plain bytes. Rows
        // whose changed count or stride no longer fits the buffer in memory supply raw bytes
        // themselves.
        std::function<void(D3DMesh&, Raw& compressed, Raw& raw)> change;
        const char* line;
        std::function<void()> inject = nullptr;
    };
    test::StreamBlock longRun;
    longRun.kind = test::StreamKind::Positions;
    test::StreamRun tooLong;
    tooLong.vertices.resize(3);
    // The run claims 9 vertices while only 3 are left after the first of 4. The three real entries
    // keep the encoder supplied, so only the length is wrong.
    tooLong.lengthOverride = 9;
    longRun.runs = {tooLong};
    const std::vector<uint8_t> longRunBlock = test::EncodeBlock(longRun);
    // The numbers in the expected lines follow from the tetrahedron's 4 vertices, 12 indices and
    // two sets. Set 1 starts at index 6, for example, so 3 triangles would end at 6 + 9 = 15.
    const std::vector<Row> rows = {
        {"index count negative", [](D3DMesh& m, Raw&, Raw& raw) { m.mpIndexBuffer->mNumIndicies = -1; raw[0] = {}; },
         "index buffer: negative index count -1"},
        {"index cap", [](D3DMesh& m, Raw&, Raw& raw) { m.mpIndexBuffer->mNumIndicies = 0x7FFFFFF0; m.mpIndexBuffer->mFormat = 102; raw[0] = {}; },
         "index buffer: 2147483632 indices pass the 256 MiB cap"},
        {"index bytes past the file", [](D3DMesh& m, Raw&, Raw& raw) { m.mpIndexBuffer->mNumIndicies = 1000; raw[0] = {}; },
         "index buffer: the index bytes run past the file"},
        {"index run past the count", [](D3DMesh&, Raw& c, Raw&) {
             // A run length of 20 where the mesh has 12 indices. The two fields take 4 + 7 = 11
             // bits, so 2 bytes, and the third byte of the six-byte header gives that size.
             test::BitWriter bits;
             bits.Put(2, 4);
             bits.Put(20, 7);
             std::vector<uint8_t> block = {0, 0, (uint8_t)bits.Bytes().size(), 0, 0, 0};
             block.insert(block.end(), bits.Bytes().begin(), bits.Bytes().end());
             c[0] = block;
         },
         "index buffer: an index run longer than the indices left"},
        {"index beyond the vertices", [](D3DMesh& m, Raw&, Raw&) {
             m.mpIndexBuffer->Lock();
             // Vertices are 0 to 3, so 4 is the smallest index that must be refused.
             m.mpIndexBuffer->SetIndex(5, 4);
             m.mpIndexBuffer->Unlock();
         },
         "index buffer: index 5 is 4, not below the 4 vertices"},
        {"vertex count negative", [](D3DMesh& m, Raw&, Raw& raw) { m.mpPositions->mNumVerts = -3; raw[1] = {}; },
         "slot 1: -3 vertices of 12 bytes"},
        {"position stride", [](D3DMesh& m, Raw&, Raw& raw) { m.mpPositions->mVertSize = 8; raw[1] = std::vector<uint8_t>(32); },
         "slot 1: stride 8 is below 12 bytes"},
        {"texture coordinate stride", [](D3DMesh& m, Raw&, Raw& raw) {
             test::FillSlot(m, 7);
             m.mpTexCoords1->mVertSize = 4;
             // 4 vertices of 4 bytes: the payload agrees with the false stride, so the size checks
             // pass and the stride itself is what fails. The bone index row does the same with 4 x
             // 2 = 8 bytes.
             raw[7] = std::vector<uint8_t>(16);
         },
         "slot 7: stride 4 is below 8 bytes"},
        {"bone index stride", [](D3DMesh& m, Raw&, Raw& raw) {
             test::FillSlot(m, 5);
             m.mpBlendIndices->mVertSize = 2;
             raw[5] = std::vector<uint8_t>(8);
         },
         "slot 5: stride 2 is below 4 bytes"},
        {"count differs from the positions", [](D3DMesh& m, Raw&, Raw&) { test::FillSlot(m, 2, 3); },
         "slot 2: 3 vertices where the positions have 4"},
        {"vertex cap", [](D3DMesh& m, Raw&, Raw& raw) { m.mpPositions->mNumVerts = 0x1000000; m.mpPositions->mVertSize = 64; raw[1] = {}; },
         "slot 1: 16777216 vertices of 64 bytes pass the 256 MiB cap"},
        {"vertex bytes past the file", [](D3DMesh& m, Raw&, Raw& raw) { m.mpPositions->mNumVerts = 4000; raw[1] = {}; },
         "slot 1: the vertex bytes run past the file"},
        {"compressed block refused", [&](D3DMesh&, Raw& c, Raw&) { c[1] = longRunBlock; },
         "slot 1: a run longer than the vertices left"},
        {"tangents without their inputs", [](D3DMesh& m, Raw& c, Raw&) {
             test::FillSlot(m, 10);
             // The content doesn't matter: the refusal comes from the slots tangents are predicted
             // from, which this mesh lacks.
             c[10] = std::vector<uint8_t>(64);
         },
         "slot 10: compressed tangents need positions, normals and texture coordinates 0"},
        {"set past the indices", [](D3DMesh& m, Raw&, Raw&) { m.mTriangleSets[1].mNumPrimitives = 3; },
         "set 1: its triangles end at index 15, past the 12 indices"},
        {"negative start", [](D3DMesh& m, Raw&, Raw&) { m.mTriangleSets[0].mStartIndex = -3; }, "set 0: negative index range"},
        {"strip outside", [](D3DMesh& m, Raw&, Raw&) {
             // 10 is inside the 12 indices and 14 is not, so the strip is refused for where it
             // runs and not for where it starts.
             m.mTriangleSets[0].mTriStrips.Add(10);
             m.mTriangleSets[0].mTriStrips.Add(14);
         },
         "set 0: strip 0 runs outside the index buffer"},
        {"vertex range", [](D3DMesh& m, Raw&, Raw&) { m.mTriangleSets[1].mMaxVertIndex = 4; },
         "set 1: vertex range 0..4 lies outside the 4 vertices"},
        {"palette", [](D3DMesh& m, Raw&, Raw&) { m.mTriangleSets[0].mBonePaletteIndex = 3; },
         "set 0: bone palette 3 is not one of the 0 palettes"},
        {"index buffer not created", [](D3DMesh&, Raw&, Raw&) {}, "index buffer: the device index buffer was not created",
         [] { os::d3d::InjectFailure(os::d3d::Op::CreateIndexBuffer, 1, D3DERR_OUTOFVIDEOMEMORY); }},
        {"vertex buffer not created", [](D3DMesh&, Raw&, Raw&) {}, "slot 1: the device vertex buffer was not created",
         [] { os::d3d::InjectFailure(os::d3d::Op::CreateVertexBuffer, 1, D3DERR_OUTOFVIDEOMEMORY); }},
        {"buffer not locked", [](D3DMesh&, Raw&, Raw&) {}, "index buffer: the index buffer was not created or cannot be locked",
         [] { os::d3d::InjectFailure(os::d3d::Op::Lock, 1, D3DERR_INVALIDCALL); }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
        Raw compressed, raw;
        row.change(*mesh, compressed, raw);
        const std::vector<uint8_t> file = test::WriteMeshFile(*mesh, compressed, raw);
        // Armed only after the file is written, so the device failure hits the load and not the
        // making of the test data.
        if (row.inject)
            row.inject();
        // A new name for each row, so no row meets the failed cache entry of the one before.
        const std::string name = "bad" + std::to_string(n++) + ".d3dmesh";
        const size_t mark = mCapture.Mark();
        EXPECT_EQ(Load(name, file), nullptr);
        EXPECT_TRUE(mHandle.GetHandleObjectInfo()->mFlags & HandleObjectInfo::eLoadFailed);
        const std::vector<std::string> lines = RenderLines(mark);
        // Must stop the test on a mismatch, because the next lines read lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
    }
    // The members cut short.
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    std::vector<uint8_t> file = test::WriteMeshFile(*mesh);
    // 150 bytes is more than the tetrahedron's buffer data (12 indices and 4 positions, 96 bytes
    // at most), so the cut takes more than buffer bytes.
    file.resize(file.size() - 150);
    const size_t mark = mCapture.Mark();
    EXPECT_EQ(Load("short.d3dmesh", file), nullptr);
    const std::vector<std::string> lines = RenderLines(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("the members cannot be read"), std::string::npos) << lines[0];
}

// A header may claim far more than its payload holds: 134 000 000 indices over an empty block,
// 22 000 000 positions over a block without runs, one position 200 MB wide. The file is refused
// before a buffer is made for the claim: such a buffer's pages are never touched, so only the
// peak virtual size shows it.
TEST_F(MeshFileTest, CountsAndSizesTheirPayloadCannotFillAreRefusedBeforeAnyBufferIsMade)
{
    using Raw = std::map<int, std::vector<uint8_t>>;
    // A block without runs still carries its first vertex, so it can fill a count of 1 and no
    // more.
    test::StreamBlock noRuns;
    noRuns.kind = test::StreamKind::Positions;
    const std::vector<uint8_t> emptyBlock = test::EncodeBlock(noRuns);
    struct Row {
        const char* name;
        std::function<void(D3DMesh&, Raw& compressed)> make;
        const char* line;
    };
    const Row rows[] = {
        {"indices", [](D3DMesh& m, Raw& c) {
             m.mpIndexBuffer = new K5IndexBuffer;
             // Only the count is set; no device buffer is created. At 2 bytes an index the claim
             // is 268 000 000 bytes, just below the 256 MiB cap of 268 435 456, so the cap check
             // can't be the one that refuses it.
             m.mpIndexBuffer->mNumIndicies = 134000000;
             c[0] = {0, 0, 0, 0, 0, 0};
         },
         "index buffer: more indices than the index block's bits can hold"},
        {"positions", [&](D3DMesh& m, Raw& c) {
             m.mpPositions = new K5VertexBuffer;
             // 22 000 000 x 12 = 264 000 000 bytes, again under the cap, so the refusal has to
             // come from comparing the count with the size of the block.
             m.mpPositions->mNumVerts = 22000000;
             m.mpPositions->mVertSize = 12;
             c[1] = emptyBlock;
         },
         "slot 1: more vertices than the block's bits can hold"},
        {"vertex size", [&](D3DMesh& m, Raw& c) {
             m.mpPositions = new K5VertexBuffer;
             // One vertex is a count the block can fill, so nothing but the limit on the vertex
             // size is left to refuse this row.
             m.mpPositions->mNumVerts = 1;
             m.mpPositions->mVertSize = 200000000;
             c[1] = emptyBlock;
         },
         "slot 1: the vertex size is above 256 bytes"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D3DMesh mesh;
        Raw compressed;
        row.make(mesh, compressed);
        const std::vector<uint8_t> file = test::WriteMeshFile(mesh, compressed);
        EXPECT_LT(file.size(), 200u);
        const std::string name = "claim" + std::to_string(n++) + ".d3dmesh";
        const size_t mark = mCapture.Mark();
        D3DMesh* loaded = nullptr;
        const int64_t growth = test::PeakVirtualGrowth([&] { loaded = Load(name, file); });
        EXPECT_EQ(loaded, nullptr);
        // A negative growth must end the test here, since it would otherwise pass the upper limit
        // below without showing anything.
        ASSERT_GE(growth, 0);
        // 32 MiB leaves room for ordinary loading work and is far below the smallest claim, 200
        // 000 000 bytes or about 190 MiB.
        EXPECT_LT(growth, 32ll << 20) << "the peak virtual size rose by " << (growth >> 20) << " MiB";
        const std::vector<std::string> lines = RenderLines(mark);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
    }
    // A block that can hold its count still reads: one run of 255 repeated positions, one bit each.
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    test::StreamBlock repeats;
    repeats.kind = test::StreamKind::Positions;
    // 8 bits is just enough for a run length of 255, the largest value they can hold.
    repeats.runBits = 8;
    test::StreamRun run;
    run.vertices.assign(255, test::VertexCodes{true, {0, 0, 0}});
    repeats.runs = {run};
    // The mesh owns its position buffer, so the old one is deleted before it is replaced. The new
    // one has only a count and a stride, as the payload comes from the block.
    delete mesh->mpPositions;
    mesh->mpPositions = new K5VertexBuffer;
    // The first vertex plus 255 repeats. The triangles still use vertices 0 to 3, so the index
    // checks pass with the larger count.
    mesh->mpPositions->mNumVerts = 256;
    mesh->mpPositions->mVertSize = 12;
    D3DMesh* back = Load("repeats.d3dmesh", test::WriteMeshFile(*mesh, {{1, test::EncodeBlock(repeats)}}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetVertexCount(), 256);
}

} // namespace
