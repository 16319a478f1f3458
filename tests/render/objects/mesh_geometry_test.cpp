// Mesh geometry operations: bounding volumes in both branches, vertex alpha, CPU skinning against
// a hand computation, silhouette edges and outline lines of a cube seen from a corner, and the
// strip conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/Skeleton.h"
#include "meta/MetaIntrinsics.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/objects/MeshTestMeshes.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;

// Each test gets its own headless device, since the vertex and index buffers made below need one.
// The base class captures the console, so the warnings and log lines of the mesh code can be
// checked as results.
class MeshGeometryTest : public test::ConsoleTest {
protected:
    void SetUp() override { Meta::InstallIntrinsics(); }
    // Joins the captured lines without a separator, so a search can also match text that runs from
    // the end of one line into the start of the next. Search for phrases long enough to rule that
    // out.
    std::string AllText() const
    {
        std::string all;
        for (const TextBuffer::Line& line : mCapture.Lines())
            all += line.text;
        return all;
    }
    // Counts overlapping matches, because each search resumes one character after the last hit:
    // "aa" is found twice in "aaa". An empty `what` gives the length of the text plus one.
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    test::HeadlessDevice mDevice;
};

TEST_F(MeshGeometryTest, BoundingVolumesFromGeometryWhenTheBoxIsZero)
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    mesh->mTriangleSets.AddDefaultElement();  // no triangles
    // The third set starts with a box that is not zero, so that the zeroes expected below can only
    // come from ComputeBoundingVolumes.
    mesh->mTriangleSets[2].mBoundingBox = BoundingBox(Vector3(1, 1, 1), Vector3(2, 2, 2));
    mesh->ComputeBoundingVolumes();
    // Set 0: triangles (0,1,2), (0,3,1): the whole tetrahedron; set 1 likewise.
    EXPECT_EQ(mesh->mTriangleSets[0].mBoundingBox.mMin, Vector3(0, 0, 0));
    EXPECT_EQ(mesh->mTriangleSets[0].mBoundingBox.mMax, Vector3(1, 1, 1));
    EXPECT_EQ(mesh->mTriangleSets[0].mBoundingSphere.mCenter, Vector3(0.5f, 0.5f, 0.5f));
    // The radius is half the diagonal of the box: sides of 1 give a diagonal of sqrt(3), so about
    // 0.866.
    EXPECT_FLOAT_EQ(mesh->mTriangleSets[0].mBoundingSphere.mRadius, std::sqrt(3.0f) / 2.0f);
    EXPECT_EQ(mesh->mTriangleSets[2].mBoundingBox.mMax, Vector3());  // zeroed, not merged
    EXPECT_EQ(mesh->mTriangleSets[2].mBoundingSphere.mRadius, 0.0f);
    // If the old box of set 2 had been taken into the union, this corner would be (2, 2, 2).
    EXPECT_EQ(mesh->mBoundingBox.mMax, Vector3(1, 1, 1));
    // Three sets but two warnings: the mesh code reports the spheres it builds from triangles, and
    // one set has none.
    EXPECT_EQ(Count(AllText(), "WARNING!!! Creating Bounding sphere in Non-Tool build"), 2u);
}

TEST_F(MeshGeometryTest, OnlySpheresOfRadiusZeroWhenTheMeshHasABox)
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    // A thousandth along one axis is enough to make the mesh's box count as present, which selects
    // the other branch of ComputeBoundingVolumes.
    mesh->mBoundingBox = BoundingBox(Vector3(0, 0, 0), Vector3(1e-3f, 0, 0));
    // These boxes deliberately disagree with the vertices, which reach only from 0 to 1. A
    // recomputation from the geometry would therefore show up as a changed box or a smaller
    // radius.
    mesh->mTriangleSets[0].mBoundingBox = BoundingBox(Vector3(-2, 0, 0), Vector3(2, 0, 0));
    mesh->mTriangleSets[1].mBoundingBox = BoundingBox(Vector3(-2, 0, 0), Vector3(2, 0, 0));
    // Tiny but not zero: the radius is tested against exactly zero, without a tolerance, so this
    // sphere must survive.
    mesh->mTriangleSets[1].mBoundingSphere.mRadius = 0.0001f;
    mesh->ComputeBoundingVolumes();
    // The box is 4 long in x and flat in y and z, so half its diagonal is 2.
    EXPECT_EQ(mesh->mTriangleSets[0].mBoundingSphere.mRadius, 2.0f);
    EXPECT_EQ(mesh->mTriangleSets[1].mBoundingSphere.mRadius, 0.0001f);
    EXPECT_EQ(mesh->mTriangleSets[0].mBoundingBox.mMax.x, 2.0f);  // boxes stay
    EXPECT_EQ(mCapture.Texts(), std::vector<std::string>{"WARNING!!! Creating Bounding sphere in Non-Tool build"});
}

TEST_F(MeshGeometryTest, VertexAlphaFormula)
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    EXPECT_EQ(mesh->GetAverageVertexAlpha(), 1.0f);  // made on demand, all 1
    EXPECT_TRUE(mesh->mbVertexAlphaSupport);
    // `start` is written to all four vertices before the adjustment, and `expected` holds the
    // alpha of each one after it. A vertex at distance d gains amount * (1 - d / radius)^2,
    // clamped to 0..1. In the first row vertex 1 is at distance 1 of 2 and gets 0.5 * 0.25 =
    // 0.125; in the second, 0.9 + 0.5 clamps to 1; in the third, 0.9 - 2 clamps to 0.
    struct Case {
        float start, amount;
        Vector3 centre;
        float radius;
        float expected[4];
    };
    // Vertex 0 at the centre, vertex 1 at radius / 2, vertices 2 and 3 at the radius (untouched).
    const Case cases[] = {
        {0.0f, 0.5f, Vector3(0, 0, 0), 2.0f, {0.5f, 0.125f, 0.0f, 0.0f}},
        {0.9f, 0.5f, Vector3(0, 0, 0), 1.0f, {1.0f, 0.9f, 0.9f, 0.9f}},
        {0.9f, -2.0f, Vector3(0, 0, 0), 1.0f, {0.0f, 0.9f, 0.9f, 0.9f}},
    };
    for (const Case& c : cases) {
        mesh->CreateVertexAlphaBuffer();
        // The values can be written through mpLockedData only between Lock and Unlock. Each vertex
        // has one 4-byte float, hence the step of 4.
        mesh->mpVertexAlpha->Lock();
        for (int v = 0; v < 4; ++v)
            std::memcpy(static_cast<uint8_t*>(mesh->mpVertexAlpha->mpLockedData) + 4 * v, &c.start, 4);
        mesh->mpVertexAlpha->Unlock();
        // The radius selects the geometry. With radius 1 the last three vertices lie exactly on
        // the sphere, so vertex 1 stays unchanged in those rows too.
        if (c.radius == 2.0f) {
            // Move vertex 1 to radius / 2 and vertices 2, 3 onto the radius.
            const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 2}};
            // The mesh holds a plain pointer, so the old buffer is deleted before its replacement
            // of four 12-byte positions is stored.
            delete mesh->mpPositions;
            mesh->mpPositions = test::MakeBuffer(4, 12, p);
        } else {
            const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            delete mesh->mpPositions;
            mesh->mpPositions = test::MakeBuffer(4, 12, p);
        }
        mesh->AdjustVertexAlpha(c.centre, c.radius, c.amount);
        for (int v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(mesh->GetVertexAlpha(v), c.expected[v]) << "vertex " << v;
    }
}

// Vertex 1 with bone bytes 0, 13 and 80 and weights 0.5, 0.25, 0.25: matrix 0, matrix 3, and the
// identity for 80 (quarter 20, past the palette).
TEST_F(MeshGeometryTest, SkinningAgainstAHandComputation)
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    // Three weights per vertex that add up to 1. Only vertex 1 blends several matrices; the others
    // follow a single one.
    const float weights[4][3] = {{1, 0, 0}, {0.5f, 0.25f, 0.25f}, {1, 0, 0}, {1, 0, 0}};
    // A bone byte is four times the matrix index and is rounded down: 13 / 4 selects matrix 3, and
    // 4 / 4 selects matrix 1.
    const uint8_t bones[4][4] = {{0, 0, 0, 0}, {0, 13, 80, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}};
    mesh->mpBlendWeights = test::MakeBuffer(4, 12, weights);
    mesh->mpBlendIndices = test::MakeBuffer(4, 4, bones);
    D3DXMATRIX m[D3DMesh::kMaxPaletteMatrices];
    // Every matrix needs a known value before two of them are replaced, because vertex 3 reads
    // matrix 1, which stays the identity.
    for (auto& x : m)
        os::d3dx::D3DXMatrixIdentity(&x);
    os::d3dx::D3DXMatrixTranslation(&m[0], 1, 2, 3);
    os::d3dx::D3DXMatrixScaling(&m[3], 2, 2, 2);
    // The first call must do nothing, since skinning depends on mbDeformable. The same call is
    // repeated below with the flag set.
    mesh->SkinPositions(m, D3DMesh::kMaxPaletteMatrices, mesh->mTriangleSets[0]);
    EXPECT_EQ(mesh->mpSkinnedPositions, nullptr);  // not deformable
    mesh->mbDeformable = true;
    mesh->SkinPositions(m, D3DMesh::kMaxPaletteMatrices, mesh->mTriangleSets[0]);
    ASSERT_NE(mesh->mpSkinnedPositions, nullptr);
    // p = (1, 0, 0): 0.5 * (2, 2, 3) + 0.25 * (2, 0, 0) + 0.25 * (1, 0, 0).
    EXPECT_EQ(mesh->mpSkinnedPositions[1], Vector3(1.75f, 1.0f, 1.5f));
    EXPECT_EQ(mesh->mpSkinnedPositions[3], Vector3(0, 0, 1));  // byte 4: matrix 1, the identity

    Vector3 n;
    EXPECT_TRUE(mesh->ComputeFaceNormal(0, 2, 3, n));
    // Index 9 is past the four vertices, which has to be reported by the return value instead of
    // being read.
    EXPECT_FALSE(mesh->ComputeFaceNormal(0, 2, 9, n));

    Skeleton skeleton;
    skeleton.mEntryNames.Add(Symbol("hip"));
    skeleton.mEntryNames.Add(Symbol("arm"));
    // The checks below read palette 0, so this relies on MakeTetra leaving the mesh without
    // palettes.
    DCArray<D3DMesh::PaletteEntry>* palette = mesh->mBonePalettes.AddDefaultElement();
    palette->AddDefaultElement()->mBoneName = Symbol("arm");
    palette->AddDefaultElement()->mBoneName = Symbol("leg");
    mesh->ResolvePaletteBoneIndices(Handle<Skeleton>(String("rig.skl"), &skeleton));
    // The resolved index is the bone's place in the skeleton, not in the palette: "arm" is entry 0
    // of the palette but entry 1 of the skeleton.
    EXPECT_EQ(mesh->mBonePalettes[0][0].mSkeletonIndex, 1);
    EXPECT_EQ(mesh->mBonePalettes[0][1].mSkeletonIndex, -1);
    // A bone that is not found, like "leg", gets -1 and does not keep the palettes from being
    // marked as resolved.
    EXPECT_TRUE(mesh->mbBoneIndicesResolved);
}

// A cube of side 2 seen from the corner (5, 5, 5): the six edges between a face turned to the eye
// and one turned away are the outline; the three at the near corner and the three at the far one
// are not.
TEST_F(MeshGeometryTest, SilhouetteEdgesOfACubeSeenFromACorner)
{
    D3DMesh mesh;
    float corners[8][3];
    // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z, so corner 5 is (1, -1,
    // 1).
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = (i & 1) ? 1.0f : -1.0f;
        corners[i][1] = (i & 2) ? 1.0f : -1.0f;
        corners[i][2] = (i & 4) ? 1.0f : -1.0f;
    }
    mesh.mpPositions = test::MakeBuffer(8, 12, corners);
    int expectedOutline = 0;
    for (int a = 0; a < 8; ++a) {
        for (int axis = 0; axis < 3; ++axis) {
            // Setting the axis bit leads to the neighbouring corner. If the bit is already set, b
            // equals a and the pair is skipped, so the 24 combinations give each of the 12 edges
            // once.
            const int b = a | (1 << axis);
            if (b == a)
                continue;
            // The two faces along this edge: the other two axes, at the edge's sides.
            Edge edge;
            edge.vert1ID = a;
            edge.vert2ID = b;
            const int others[2] = {(axis + 1) % 3, (axis + 2) % 3};
            Vector3 normals[2];
            for (int k = 0; k < 2; ++k) {
                float n[3] = {0, 0, 0};
                // A face normal points along its axis to the side the corner is on. For the edge
                // from corner 0 along x these are (0, -1, 0) and (0, 0, -1).
                n[others[k]] = corners[a][others[k]];
                normals[k] = Vector3(n[0], n[1], n[2]);
            }
            edge.faceNorm1 = normals[0];
            edge.faceNorm2 = normals[1];
            edge.edgeColor = Color(0, 0, 1, 1);
            edge.edgeThikness = 2.5f;
            // From (5, 5, 5) only the three faces on the positive sides are visible, so an edge
            // belongs to the outline when exactly one of its two normals is positive.
            const bool outline = (corners[a][others[0]] > 0) != (corners[a][others[1]] > 0);
            expectedOutline += outline;
            mesh.mEdges.Add(edge);
        }
    }
    ASSERT_EQ(mesh.mEdges.mSize, 12);
    ASSERT_EQ(expectedOutline, 6);
    D3DXMATRIX identity, view;
    os::d3dx::D3DXMatrixIdentity(&identity);
    const os::d3dx::D3DXVECTOR3 eye{5, 5, 5}, at{0, 0, 0}, up{0, 1, 0};
    os::d3dx::D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    // FindSilhouetteEdges takes no eye position, so the world and view transforms have to be set
    // before the call.
    RenderDevice::SetTransform(D3DTS_WORLD, identity);
    RenderDevice::SetTransform(D3DTS_VIEW, view);
    mesh.FindSilhouetteEdges();
    ASSERT_EQ(mesh.mSilhouetteEdges.mSize, 6);
    for (int32_t e : mesh.mSilhouetteEdges) {
        const Edge& edge = mesh.mEdges[e];
        // The two corner numbers differ in a single bit, which the exclusive or isolates: 1, 2 or
        // 4 for x, y or z. Corners 2 and 3 give 1, an edge along x.
        const int axis = edge.vert1ID ^ edge.vert2ID;
        const int i = axis == 1 ? 0 : (axis == 2 ? 1 : 2);
        EXPECT_NE(corners[edge.vert1ID][(i + 1) % 3] > 0, corners[edge.vert1ID][(i + 2) % 3] > 0);
    }
    // An edge whose faces agree at one end and disagree at the other is no outline.
    Edge half;
    half.vert1ID = 7;  // (1, 1, 1): both faces towards the eye
    half.vert2ID = 0;
    half.faceNorm1 = Vector3(1, 0, 0);
    half.faceNorm2 = Vector3(0, 1, 0);
    mesh.mEdges.Add(half);
    // Searching again over 13 edges still gives 6, which also shows that the result list is
    // rebuilt and not appended to.
    mesh.FindSilhouetteEdges();
    EXPECT_EQ(mesh.mSilhouetteEdges.mSize, 6);

    // The line list is shared, so it is emptied before the test counts its entries and again at
    // the end, to leave nothing for later tests.
    GetRenderLines().clear();
    // The segments have to be built before they are submitted; submitting is what puts them into
    // the list read below.
    mesh.BuildOutlineSegments();
    mesh.SubmitOutlineSegments();
    ASSERT_EQ(GetRenderLines().size(), 6u);
    const RenderLine& line = GetRenderLines()[0];
    const Edge& first = mesh.mEdges[mesh.mSilhouetteEdges[0]];
    // The world transform is the identity, so the line starts at the untransformed corner of the
    // first silhouette edge.
    EXPECT_EQ(line.mStart, Vector3(corners[first.vert1ID][0], corners[first.vert1ID][1], corners[first.vert1ID][2]));
    EXPECT_EQ(line.mEndColor.b, 1.0f);
    EXPECT_EQ(line.mWidth, 2.5f);
    GetRenderLines().clear();
}

// One three-index strip per triangle into a new 16-bit buffer holding the sets' indices; an index
// above 65535 changes nothing.
TEST_F(MeshGeometryTest, TriStripRule)
{
    std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
    ASSERT_TRUE(mesh->GenerateTriStrips());
    EXPECT_EQ(mesh->mTriangleStripState, 2);
    EXPECT_EQ(mesh->mpIndexBuffer->mFormat, D3DFMT_INDEX16);
    // The conversion keeps the order and the values of the indices; only the description of the
    // sets around them changes.
    EXPECT_EQ(test::Indices(mesh->mpIndexBuffer), std::vector<uint32_t>(test::kTetraIndices, test::kTetraIndices + 12));
    for (int k = 0; k < 2; ++k) {
        const D3DMesh::TriangleSet& set = mesh->mTriangleSets[k];
        EXPECT_EQ(set.mGeometryFormat, 1);
        EXPECT_EQ(set.mNumPrimitives, 0);
        EXPECT_EQ(set.mNumTotalIndices, 6);
        // Two strips need three entries, because the list holds the start of each strip and then
        // the end of the last one. For set 1 the first entry is 6 and the last is 12.
        ASSERT_EQ(set.mTriStrips.mSize, 3);
        EXPECT_EQ(set.mTriStrips[0], 6 * k);
        EXPECT_EQ(set.mTriStrips[2], 6 * k + 6);
    }
    EXPECT_NE(AllText().find("Stripping triang set 1"), std::string::npos);
    EXPECT_FALSE(mesh->GenerateTriStrips());  // only once

    std::unique_ptr<D3DMesh> wide = test::MakeTetra();
    delete wide->mpIndexBuffer;
    wide->mpIndexBuffer = new K5IndexBuffer;
    wide->mpIndexBuffer->Create(12, D3DFMT_INDEX32);
    wide->mpIndexBuffer->Lock();
    // Index 7 belongs to set 1, which covers indices 6 to 11. Set 0 would fit into 16 bits by
    // itself, but the checks below show that it is not converted either.
    for (int i = 0; i < 12; ++i)
        wide->mpIndexBuffer->SetIndex(i, i == 7 ? 70000u : test::kTetraIndices[i]);
    wide->mpIndexBuffer->Unlock();
    K5IndexBuffer* before = wide->mpIndexBuffer;
    EXPECT_FALSE(wide->GenerateTriStrips());
    EXPECT_EQ(wide->mpIndexBuffer, before);
    // A refused conversion leaves state 1, where a successful one leaves 2.
    EXPECT_EQ(wide->mTriangleStripState, 1);
    EXPECT_EQ(wide->mTriangleSets[0].mGeometryFormat, 0);
    EXPECT_EQ(wide->mTriangleSets[1].mNumPrimitives, 2);

    std::unique_ptr<D3DMesh> stripped = test::MakeTetra();
    // One set that is already in strip format is enough for the whole mesh to count as converted:
    // the call succeeds, but set 0 keeps its format.
    stripped->mTriangleSets[1].mGeometryFormat = 1;
    EXPECT_TRUE(stripped->GenerateTriStrips());
    EXPECT_EQ(stripped->mTriangleStripState, 2);
    EXPECT_EQ(stripped->mTriangleSets[0].mGeometryFormat, 0);
}

} // namespace
