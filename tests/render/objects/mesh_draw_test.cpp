// A mesh object drawn in scene passes, on a device with the engine's shaders and a test effect
// set: the plain road's draws (passes, culling, camera facing, texture transform, streams,
// missing shaders) and the effect road's queued items (pass membership, culling, hiding,
// mirroring, depth writes, the per-vertex alpha stream), seen as the device draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "anim/SkeletonInstance.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DSinks.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/TextureFileWriter.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/D3DShader.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/RenderLines.h"
#include "render/effects/EffectVariants.h"
#include "render/objects/Camera.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderQueue.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/SceneServices.h"
#include "support/EffectBinaries.h"
#include "support/MeshFileWriter.h"
#include "support/PickingScene.h"
#include "support/RasterFixture.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3d;

// What each draw had bound.
struct Drawn {
    DWORD cull = 0, zwrite = 0;
    D3DMATRIX world{};
    float uv[4][4] = {};
    const uint8_t* stream5 = nullptr;
    const uint8_t* stream6 = nullptr;
    UINT primitives = 0;
    float c24[4] = {};
};

struct DrawLog : DrawSink {
    void Draw(const DrawPacket& p) override
    {
        Drawn d;
        d.cull = p.renderStates[D3DRS_CULLMODE];
        d.zwrite = p.renderStates[D3DRS_ZWRITEENABLE];
        d.world = *p.world;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                d.uv[r][c] = p.vertexConstants[4 + r][c];
        d.stream5 = p.streams[5].bytes;
        d.stream6 = p.streams[6].bytes;
        d.primitives = p.primitiveCount;
        for (int c = 0; c < 4; ++c)
            d.c24[c] = p.vertexConstants[24][c];
        mDraws.push_back(d);
    }
    std::vector<Drawn> mDraws;
};

class MeshDrawTest : public test::EffectDeviceTest {
protected:
    void SetUp() override
    {
        EffectDeviceTest::SetUp();
        test::WriteEffectTestSet(mFiles, true);
        test::WriteEffectTestBinary(mFiles, GetEffectVariantName(0, 0).c_str());
        // The back buffer has the client area's size.
        RenderSettings::Get().mWindowSize = Vector2(640.0f, 480.0f);
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        ASSERT_NE(D3DShader::FindShader(Symbol("Simple")), nullptr);
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 640, 0, 480);
            return true;
        };
        // Set 0 opaque, set 1 alpha-blended.
        std::unique_ptr<D3DMesh> tetra = test::MakeTetra();
        tetra->mTriangleSets[0].mAlphaMode = RenderDevice::kBlendNormal;
        tetra->mTriangleSets[1].mAlphaMode = RenderDevice::kBlendAlpha;
        tetra->mTriangleSets[0].mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        K5Texture wood;
        wood.CreateSolidColor(Color(1, 0, 0, 1));
        WriteTextureFile(wood, mFiles.EnginePath("wood.d3dtx"));
        mFiles.WriteFile("tetra.d3dmesh", test::WriteMeshFile(*tetra));
        // Skinned: blend weights and indices, one palette of 20 bones.
        std::unique_ptr<D3DMesh> skinned = test::MakeTetra();
        skinned->mName = "skinned.d3dmesh";
        test::FillSlot(*skinned, D3DMesh::kSlotBlendWeights);
        test::FillSlot(*skinned, D3DMesh::kSlotBlendIndices);
        DCArray<D3DMesh::PaletteEntry>* palette = skinned->mBonePalettes.AddDefaultElement();
        for (int k = 0; k < 20; ++k)
            palette->AddDefaultElement()->mBoneName = Symbol(("bone" + std::to_string(k)).c_str());
        for (D3DMesh::TriangleSet& set : skinned->mTriangleSets) {
            set.mAlphaMode = RenderDevice::kBlendNormal;
            set.mBonePaletteIndex = 0;
        }
        mFiles.WriteFile("skinned.d3dmesh", test::WriteMeshFile(*skinned));
        mpScene = std::make_unique<test::PickingScene>("Draw");
        mpAgent = std::make_unique<test::ScopedAgent>("Tetra", &mpScene->Get());
        (*mpAgent)->mpNode->SetLocalPosition(Vector3(0, 0, 5));
        SetDrawSink(&mLog);
    }
    void TearDown() override
    {
        SetDrawSink(nullptr);
        mpObject.reset();
        mpAgent.reset();
        mpScene.reset();
        GetSceneServices().mpGameWindowExists = nullptr;
        GetSceneServices().mpGetClientRect = nullptr;
        RenderDevice::SetNewRenderingSystem(true);
        // The mesh and texture give their device objects back before the device goes.
        mpCache->UnloadAll();
        EffectDeviceTest::TearDown();
    }

    // The object over the mesh, loaded with the rendering system given.
    RenderObject_Mesh& MakeObject(bool newSystem, const char* mesh = "tetra.d3dmesh")
    {
        RenderDevice::SetNewRenderingSystem(newSystem);
        mpObject = std::make_unique<RenderObject_Mesh>(Ptr<Scene>(&mpScene->Get()));
        mpObject->mpAgent = mpAgent->GetPtr();
        mpObject->SetMesh(Handle<D3DMesh>(String(mesh)));
        return *mpObject;
    }
    std::vector<std::string> RenderLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : Texts())
            if (line.rfind("Mesh \"", 0) == 0)
                out.push_back(line);
        return out;
    }
    D3DMesh& Mesh() { return *mpObject->GetMeshHandle().GetPtr(); }

    // The draws of one pass, flushed as the scene flushes it.
    std::vector<Drawn> Pass(int pass)
    {
        mLog.mDraws.clear();
        EXPECT_TRUE(RenderDevice::BeginScene());
        mpObject->Render(pass);
        RenderQueue::Flush(pass == 1 ? RenderQueue::kSubmissionOrder : RenderQueue::kSorted);
        RenderDevice::EndScene();
        return mLog.mDraws;
    }

    DrawLog mLog;
    std::unique_ptr<test::PickingScene> mpScene;
    std::unique_ptr<test::ScopedAgent> mpAgent;
    std::unique_ptr<RenderObject_Mesh> mpObject;
};

TEST_F(MeshDrawTest, ThePlainRoadDrawsOpaqueSetsOutsidePassOneAndAlphaSetsInIt)
{
    RenderObject_Mesh& object = MakeObject(false);
    ASSERT_FALSE(Mesh().mTriangleSets[0].mbUseEffect);
    struct Case {
        int pass;
        size_t draws;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{6, 1}, Case{2, 1}}) {
        const std::vector<Drawn> draws = Pass(c.pass);
        EXPECT_EQ(draws.size(), c.draws) << c.pass;
    }
    // Forced alpha moves the opaque set into pass 1 with the other.
    object.SetForceAsAlpha(true);
    EXPECT_EQ(Pass(0).size(), 0u);
    EXPECT_EQ(Pass(1).size(), 2u);
    object.SetForceAsAlpha(false);

    // Behind the camera the static mesh is culled, unless culling is off.
    (*mpAgent)->mpNode->SetLocalPosition(Vector3(0, 0, -5));
    EXPECT_EQ(Pass(0).size(), 0u);
    object.SetCulling(false);
    EXPECT_EQ(Pass(0).size(), 1u);
}

TEST_F(MeshDrawTest, ThePlainRoadCullsMirroredAndDoubleSidedSetsAsTheScalesSay)
{
    RenderObject_Mesh& object = MakeObject(false);
    struct Case {
        Vector3 axes;
        bool doubleSided;
        DWORD cull;
    };
    const Case cases[] = {
        {Vector3(1, 1, 1), false, D3DCULL_CW},
        {Vector3(-1, 1, 1), false, D3DCULL_CCW},
        {Vector3(-1, -1, 1), false, D3DCULL_CW},
        {Vector3(-1, 1, 1), true, D3DCULL_NONE},
    };
    for (const Case& c : cases) {
        object.SetAxisScale(c.axes);
        Mesh().mTriangleSets[0].mbDoubleSided = c.doubleSided;
        const std::vector<Drawn> draws = Pass(0);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].cull, c.cull) << c.axes.x << " " << c.axes.y << " " << c.doubleSided;
    }
    EXPECT_FALSE(RenderDevice::IsMirrored());  // cleared at the end of the call
}

TEST_F(MeshDrawTest, CameraFacingTurnsTheMeshToTheUnrotatedCameraAndTheUvMatrixFollowsItsInstance)
{
    RenderObject_Mesh& object = MakeObject(false);
    // The scale does not reach the position.
    object.SetObjectScale(2.0f);
    for (int type : {0, 1}) {
        object.SetCameraFacing(true);
        object.mCamFacingType = type;
        const std::vector<Drawn> draws = Pass(0);
        ASSERT_EQ(draws.size(), 1u);
        const D3DMATRIX& w = draws[0].world;
        // Turned half round about y: x and z reversed, y kept.
        EXPECT_NEAR(w.m[0][0], -2.0f, 1e-5f) << type;
        EXPECT_NEAR(w.m[1][1], 2.0f, 1e-5f) << type;
        EXPECT_NEAR(w.m[2][2], -2.0f, 1e-5f) << type;
        EXPECT_NEAR(w.m[0][2], 0.0f, 1e-5f) << type;
        EXPECT_NEAR(w.m[3][2], 5.0f, 1e-5f) << type;
    }

    // A texture instance turned by 90 degrees maps (1, 0) to (0, 1): the matrix's first row,
    // transposed, is the first column of registers c4-c7. A NaN gives the identity.
    object.SetCameraFacing(false);
    RenderObject_Mesh::TextureInstance* wood = object.GetTextureInstance(Mesh().mTriangleSets[0].mDiffuseTextureIndex);
    ASSERT_NE(wood, nullptr);
    wood->mRotate = 90.0f;
    std::vector<Drawn> draws = Pass(0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NEAR(draws[0].uv[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(draws[0].uv[1][0], 1.0f, 1e-6f);
    wood->mXlateU = std::numeric_limits<float>::quiet_NaN();
    draws = Pass(0);
    ASSERT_EQ(draws.size(), 1u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(draws[0].uv[r][c], r == c ? 1.0f : 0.0f) << r << c;
}

TEST_F(MeshDrawTest, TheEffectRoadQueuesOpaqueSetsAndDrawsThemWithTheirStates)
{
    RenderObject_Mesh& object = MakeObject(true);
    ASSERT_TRUE(Mesh().mTriangleSets[0].mbUseEffect);
    ASSERT_TRUE(Mesh().mTriangleSets[1].mbUseEffect);
    const uint8_t* constantOne = nullptr;
    {
        const std::vector<Drawn> draws = Pass(0);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].cull, (DWORD)D3DCULL_CW);
        EXPECT_EQ(draws[0].zwrite, 1u);
        constantOne = draws[0].stream5;
        EXPECT_NE(constantOne, nullptr);
    }
    EXPECT_EQ(Pass(1).size(), 1u);

    // Mirrored by one negative scale: counter-clockwise culling; two negatives: clockwise.
    object.SetAxisScale(Vector3(1, -1, 1));
    EXPECT_EQ(Pass(0).at(0).cull, (DWORD)D3DCULL_CCW);
    object.SetAxisScale(Vector3(1, -1, -1));
    EXPECT_EQ(Pass(0).at(0).cull, (DWORD)D3DCULL_CW);
    object.SetAxisScale(Vector3(1, 1, 1));

    // A glowing alpha set writes no depth in pass 1.
    Mesh().mTriangleSets[1].mGlowIntensity = 0.5f;
    EXPECT_EQ(Pass(1).at(0).zwrite, 0u);

    // The object's alpha buffer makes every set transparent and rides on stream 5.
    object.CreateAlphaBuffers();
    EXPECT_EQ(Pass(0).size(), 0u);
    const std::vector<Drawn> alpha = Pass(1);
    ASSERT_EQ(alpha.size(), 2u);
    EXPECT_NE(alpha[0].stream5, constantOne);

    // A hidden texture instance hides its set; a set outside the camera is culled.
    const int wood = Mesh().mTriangleSets[0].mDiffuseTextureIndex;
    object.GetTextureInstance(wood)->bHide = true;
    EXPECT_EQ(Pass(1).size(), 1u);
    object.GetTextureInstance(wood)->bHide = false;
    (*mpAgent)->mpNode->SetLocalPosition(Vector3(0, 0, -5));
    EXPECT_EQ(Pass(1).size(), 0u);
}

TEST_F(MeshDrawTest, ASetWithoutItsVertexShaderDrawsWithSimpleOrNotAtAll)
{
    MakeObject(false);
    Pass(0);  // the mesh's shaders follow the rendering system first
    Mesh().mTriangleSets[0].SetVertexShader(Symbol("Nowhere"));
    ASSERT_EQ(Mesh().mTriangleSets[0].mpVertexShader, nullptr);
    EXPECT_EQ(Pass(0).size(), 1u);
    EXPECT_EQ(Pass(0).size(), 1u);
    const std::vector<std::string> lines = RenderLines();
    ASSERT_EQ(lines.size(), 1u);  // once per mesh
    EXPECT_EQ(lines[0].rfind("Mesh \"tetra.d3dmesh\": no vertex shader \"", 0), 0u);
    D3DShader::ClearAll();
    EXPECT_EQ(Pass(0).size(), 0u);
}

TEST_F(MeshDrawTest, PlainRoadBonesGoToC24AndALongPaletteIsCutTo18)
{
    MakeObject(false, "skinned.d3dmesh");
    ASSERT_TRUE(Mesh().mbDeformable);
    ASSERT_EQ(Mesh().mTriangleSets[0].mVertexShaderName, Symbol("SimpleDeform"));
    ASSERT_FALSE(Mesh().mTriangleSets[0].mpVertexShader->UsesConstantTable());
    // Without a skeleton instance the bones only scale (by the texture's shader scale: 1).
    std::vector<Drawn> draws = Pass(0);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].c24[0], 1.0f);
    EXPECT_EQ(draws[0].c24[1], 0.0f);
    EXPECT_TRUE(RenderLines().empty());

    // With one, every entry of the 20-bone palette has a matrix: 18 reach the shader.
    SkeletonInstance* skeleton = (*mpAgent)->mpNode->AddObjData<SkeletonInstance>(new SkeletonInstance, Symbol());
    skeleton->mpAgent = mpAgent->Get();
    draws = Pass(0);
    EXPECT_EQ(draws.size(), 2u);
    draws = Pass(0);
    const std::vector<std::string> lines = RenderLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Mesh \"skinned.d3dmesh\": bone palette of 20 entries cut to 18");
}

// A cube from (-1, -1, -1) to (1, 1, 1) with normals, texture coordinates and the wood texture,
// one double-sided set; a toon cube asks for its outline.
void WriteCube(const test::TempFileSystem& files, const char* name, bool toon, float corners[8][3])
{
    std::unique_ptr<D3DMesh> cube = test::MakeTetra();
    cube->mName = name;
    float normals[8][3], uvs[8][2];
    for (int k = 0; k < 8; ++k) {
        corners[k][0] = (k & 1) ? 1.0f : -1.0f;
        corners[k][1] = (k & 2) ? 1.0f : -1.0f;
        corners[k][2] = (k & 4) ? 1.0f : -1.0f;
        for (int a = 0; a < 3; ++a)
            normals[k][a] = corners[k][a] * 0.57735027f;
        uvs[k][0] = (k & 1) ? 1.0f : 0.0f;
        uvs[k][1] = (k & 2) ? 1.0f : 0.0f;
    }
    const uint16_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    delete cube->mpPositions;
    cube->mpPositions = test::MakeBuffer(8, 12, corners);
    cube->mpNormals = test::MakeBuffer(8, 12, normals);
    cube->mpTexCoords0 = test::MakeBuffer(8, 8, uvs);
    delete cube->mpIndexBuffer;
    cube->mpIndexBuffer = new K5IndexBuffer;
    cube->mpIndexBuffer->Create(36, D3DFMT_INDEX16);
    cube->mpIndexBuffer->Lock();
    for (int i = 0; i < 36; ++i)
        cube->mpIndexBuffer->SetIndex(i, faces[i]);
    cube->mpIndexBuffer->Unlock();
    cube->mTriangleSets.RemoveElement(1);
    D3DMesh::TriangleSet& set = cube->mTriangleSets[0];
    set.mNumPrimitives = 12;
    set.mMaxVertIndex = 7;
    set.mAlphaMode = RenderDevice::kBlendNormal;
    set.mbDoubleSided = true;  // the winding of the faces is not the point here
    set.mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
    set.mbToonRendering = toon;
    set.mNeedComputeOutline = toon;
    set.mNeedRenderOutline = toon;
    files.WriteFile(name, test::WriteMeshFile(*cube));
}

// The rasteriser's picture of a textured cube turned towards the camera: its pixels reach the
// projections of its corners, to a pixel.
TEST_F(MeshDrawTest, ARasterisedCubeOnThePlainRoadCoversTheProjectionOfItsCorners)
{
    float corners[8][3];
    WriteCube(mFiles, "cube.d3dmesh", false, corners);
    MakeObject(false, "cube.d3dmesh");
    const Quaternion turn = Quaternion::FromAxisHalfAngle(Vector3(1.0f, 1.0f, 0.0f).Normalized(), 0.4f);
    (*mpAgent)->mpNode->SetLocalQuaternion(turn);
    (*mpAgent)->mpNode->SetLocalPosition(Vector3(0.5f, -0.25f, 6.0f));

    test::InstalledRasteriser raster;
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    ASSERT_TRUE(RenderDevice::BeginScene());
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    mpObject->Render(0);
    RenderQueue::Flush(0);
    RenderDevice::EndScene();

    IDirect3DSurface9* back = RenderDevice::GetBackBufferSurface();
    ASSERT_NE(back, nullptr);
    int width = 0, height = 0;
    RenderDevice::GetBackBufferSize(&width, &height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint32_t word;
            std::memcpy(&word, back->Bits() + (uint64_t)y * back->Pitch() + (uint64_t)x * 4, 4);
            if ((word & 0xFFFFFFu) == 0)
                continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    back->Release();

    // The corners' pixels, through the camera the object was drawn with.
    Camera* camera = mpScene->GetCamera();
    const Transform& place = (*mpAgent)->mpNode->GetGlobalTransform();
    float cMinX = 1e9f, cMinY = 1e9f, cMaxX = -1e9f, cMaxY = -1e9f;
    for (const auto& c : corners) {
        const Vector3 screen = camera->GetScreenPosFromWorldPos(place.mRot * Vector3(c[0], c[1], c[2]) + place.mTrans);
        cMinX = std::min(cMinX, screen.x * 640.0f), cMaxX = std::max(cMaxX, screen.x * 640.0f);
        cMinY = std::min(cMinY, screen.y * 480.0f), cMaxY = std::max(cMaxY, screen.y * 480.0f);
    }
    ASSERT_GE(maxX, 0) << "nothing drawn";
    EXPECT_NEAR((float)minX, cMinX, 1.0f);
    EXPECT_NEAR((float)maxX + 1.0f, cMaxX, 1.0f);
    EXPECT_NEAR((float)minY, cMinY, 1.0f);
    EXPECT_NEAR((float)maxY + 1.0f, cMaxY, 1.0f);
}

// A toon cube up and to the side of the camera shows three faces: the six edges between a
// shown face and a hidden one are its silhouette, drawn as outline ribbons after the set.
TEST_F(MeshDrawTest, AToonCubeSeenFromACornerDrawsItsSixSilhouetteEdges)
{
    float corners[8][3];
    WriteCube(mFiles, "toon.d3dmesh", true, corners);
    MakeObject(false, "toon.d3dmesh");
    (*mpAgent)->mpNode->SetLocalPosition(Vector3(3.0f, 3.0f, 8.0f));
    D3DMesh& mesh = Mesh();
    // The cube's twelve edges with the normals of the faces that meet there.
    for (int a = 0; a < 8; ++a)
        for (int axis = 0; axis < 3; ++axis) {
            const int b = a | (1 << axis);
            if (b == a)
                continue;
            Edge* edge = mesh.mEdges.AddDefaultElement();
            edge->vert1ID = a;
            edge->vert2ID = b;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float n1[3] = {0, 0, 0}, n2[3] = {0, 0, 0};
            n1[u] = corners[a][u];
            n2[v] = corners[a][v];
            edge->faceNorm1 = Vector3(n1[0], n1[1], n1[2]);
            edge->faceNorm2 = Vector3(n2[0], n2[1], n2[2]);
        }
    ASSERT_EQ(mesh.mEdges.mSize, 12);
    D3DShader* vs = mesh.mTriangleSets[0].mpVertexShader;
    ASSERT_NE(vs, nullptr);
    const int passes = vs->GetNumPasses(&mesh.mTriangleSets[0]);

    const std::vector<Drawn> draws = Pass(0);
    EXPECT_EQ(mesh.mSilhouetteEdges.mSize, 6);
    EXPECT_EQ(mesh.mOutlineSegments.mSize, 6);
    EXPECT_GT(draws.size(), (size_t)passes);  // the set's passes, then the ribbons
    EXPECT_TRUE(GetRenderLines().empty());

    // Outlines belong to the main pass only.
    mesh.mSilhouetteEdges = DCArray<int32_t>();
    EXPECT_EQ(Pass(6).size(), (size_t)passes);
    EXPECT_EQ(mesh.mSilhouetteEdges.mSize, 0);
}

} // namespace
