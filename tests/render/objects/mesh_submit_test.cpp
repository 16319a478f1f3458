// A mesh object's triangle sets through the steps of queuing on the effect road (the state word,
// the per-set sphere cull, stream 5's three sources, the light variant chosen from the lights
// the set's interface picked, a posed bone reaching the vertex program) and one plain-road draw
// of a deformable and a toon mesh as the device draws them; on the engine's own effect set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/Skeleton.h"
#include "anim/SkeletonInstance.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DSinks.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureFileWriter.h"
#include "render/effects/D3DShader.h"
#include "render/effects/EffectVariants.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderQueue.h"
#include "render/objects/SkinningMatrixCache.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/SceneServices.h"
#include "support/EffectBinaries.h"
#include "support/MeshFileWriter.h"
#include "support/PickingScene.h"
#include "support/SceneFixture.h"

namespace {

using namespace os::d3d;
using os::d3dx::ShaderProgram;

// What one draw had bound, with a copy of the vertex constants for running its program.
struct SubmitDraw {
    DWORD zenable = 0, zwrite = 0, zfunc = 0, cull = 0, blend = 0;
    const uint8_t* streams[16] = {};
    const ShaderProgram* program = nullptr;
    const ShaderProgram* pixelProgram = nullptr;
    std::vector<float> constants;
    std::vector<float> pixelConstants;
    D3DMATRIX world{};

    const float* C(int reg) const { return &constants[(size_t)reg * 4]; }
    // The four floats of a named constant, from whichever program declares it; empty when
    // neither does.
    std::vector<float> Named(const char* name) const
    {
        if (program && program->RegisterOf(name) >= 0)
            return std::vector<float>(C(program->RegisterOf(name)), C(program->RegisterOf(name)) + 4);
        if (pixelProgram && pixelProgram->RegisterOf(name) >= 0) {
            const float* c = &pixelConstants[(size_t)pixelProgram->RegisterOf(name) * 4];
            return std::vector<float>(c, c + 4);
        }
        return {};
    }
    std::string ProgramName() const { return program ? program->desc.name : std::string(); }
};

struct SubmitSink : DrawSink {
    void Draw(const DrawPacket& p) override
    {
        SubmitDraw d;
        d.zenable = p.renderStates[D3DRS_ZENABLE];
        d.zwrite = p.renderStates[D3DRS_ZWRITEENABLE];
        d.zfunc = p.renderStates[D3DRS_ZFUNC];
        d.cull = p.renderStates[D3DRS_CULLMODE];
        d.blend = p.renderStates[D3DRS_ALPHABLENDENABLE];
        for (int s = 0; s < 16; ++s)
            d.streams[s] = p.streams[s].bytes;
        d.program = p.vertexShader ? static_cast<const ShaderProgram*>(p.vertexShader->GetProgram()) : nullptr;
        d.pixelProgram = p.pixelShader ? static_cast<const ShaderProgram*>(p.pixelShader->GetProgram()) : nullptr;
        d.constants.assign(&p.vertexConstants[0][0], &p.vertexConstants[0][0] + 256 * 4);
        d.pixelConstants.assign(&p.pixelConstants[0][0], &p.pixelConstants[0][0] + 224 * 4);
        d.world = *p.world;
        mDraws.push_back(std::move(d));
    }
    std::vector<SubmitDraw> mDraws;
};

const uint8_t* BytesOf(const K5VertexBuffer* buffer)
{
    return buffer && buffer->mpD3DBuffer ? buffer->mpD3DBuffer->Bytes() : nullptr;
}

// The clip position a vertex program gives one vertex of the given position, with the unit
// normal along z, texture coordinates 0, all weight on palette entry 0 and the tangent along x.
os::d3dx::D3DXVECTOR4 RunVertex(const ShaderProgram& program, const std::vector<float>& constants, const Vector3& p)
{
    os::d3dx::VertexRegisters r;
    r.c = reinterpret_cast<const float(*)[4]>(constants.data());
    for (size_t i = 0; i < program.desc.inputs.size() && i < os::d3dx::kVertexInputRegisters; ++i) {
        switch (program.desc.inputs[i].Usage) {
        case 0: r.v[i] = {p.x, p.y, p.z, 1.0f}; break;      // position
        case 1: r.v[i] = {1.0f, 0.0f, 0.0f, 0.0f}; break;   // blend weights
        case 3: r.v[i] = {0.0f, 0.0f, 1.0f, 0.0f}; break;   // normal
        case 6: r.v[i] = {1.0f, 0.0f, 0.0f, 0.0f}; break;   // tangent
        default: r.v[i] = {0.0f, 0.0f, 0.0f, 0.0f}; break;  // indices, coordinates
        }
    }
    os::d3dx::RunVertexProgram(program, r);
    return r.oPos;
}

class MeshSubmitTest : public test::EffectDeviceTest {
protected:
    void SetUp() override
    {
        EffectDeviceTest::SetUp();
        sCommandLine = false;
        WriteEngineEffectSet();
        RenderSettings::Get().mWindowSize = Vector2(640.0f, 480.0f);
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 640, 0, 480);
            return true;
        };
        K5Texture wood;
        wood.CreateSolidColor(Color(1, 0, 0, 1));
        WriteTextureFile(wood, mFiles.EnginePath("wood.d3dtx"));
        WriteTextureFile(wood, mFiles.EnginePath("light.d3dtx"));
        mpScene = std::make_unique<test::PickingScene>("Submit");
        mpAgent = std::make_unique<test::ScopedAgent>("Tetra", &mpScene->Get());
        (*mpAgent)->mpNode->SetLocalPosition(Vector3(0, 0, 5));
        SetDrawSink(&mSink);
    }
    void TearDown() override
    {
        SetDrawSink(nullptr);
        os::SetCallLogEnabled(false);
        mpObject.reset();
        mLightAgents.clear();
        mpAgent.reset();
        mBone = Ptr<Node>();
        mpScene.reset();
        GetSceneServices().mpGameWindowExists = nullptr;
        GetSceneServices().mpGetClientRect = nullptr;
        RenderDevice::SetNewRenderingSystem(true);
        SkinningMatrixCache::Free();
        mpCache->UnloadAll();
        EffectDeviceTest::TearDown();
    }

    // Two opaque sets over the tetrahedron with the wood texture; `change` edits the mesh
    // before it is written.
    template <class F>
    void WriteMesh(const char* name, F change)
    {
        std::unique_ptr<D3DMesh> mesh = test::MakeTetra();
        mesh->mName = name;
        test::FillSlot(*mesh, D3DMesh::kSlotNormals);
        test::FillSlot(*mesh, D3DMesh::kSlotTexCoords0);
        for (D3DMesh::TriangleSet& set : mesh->mTriangleSets) {
            set.mAlphaMode = RenderDevice::kBlendNormal;
            set.mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
        }
        change(*mesh);
        mFiles.WriteFile(name, test::WriteMeshFile(*mesh));
    }
    void WriteMesh(const char* name)
    {
        WriteMesh(name, [](D3DMesh&) {});
    }
    // A deformable tetrahedron whose sets use palette 0 of one bone, "bone0".
    void WriteSkinnedMesh(const char* name)
    {
        WriteMesh(name, [](D3DMesh& mesh) {
            test::FillSlot(mesh, D3DMesh::kSlotBlendWeights);
            test::FillSlot(mesh, D3DMesh::kSlotBlendIndices);
            mesh.mBonePalettes.AddDefaultElement()->AddDefaultElement()->mBoneName = Symbol("bone0");
            for (D3DMesh::TriangleSet& set : mesh.mTriangleSets)
                set.mBonePaletteIndex = 0;
        });
    }

    RenderObject_Mesh& MakeObject(bool newSystem, const char* mesh)
    {
        RenderDevice::SetNewRenderingSystem(newSystem);
        mpObject = std::make_unique<RenderObject_Mesh>(Ptr<Scene>(&mpScene->Get()));
        mpObject->mpAgent = mpAgent->GetPtr();
        mpObject->SetMesh(Handle<D3DMesh>(String(mesh)));
        return *mpObject;
    }
    D3DMesh& Mesh() { return *mpObject->GetMeshHandle().GetPtr(); }

    // The draws of one pass, flushed as the scene flushes it.
    std::vector<SubmitDraw> Pass(int pass)
    {
        mSink.mDraws.clear();
        EXPECT_TRUE(RenderDevice::BeginScene());
        mpObject->Render(pass);
        RenderQueue::Flush(pass == 1 ? RenderQueue::kSubmissionOrder : RenderQueue::kSorted);
        RenderDevice::EndScene();
        return mSink.mDraws;
    }
    // The effects the flush of one pass began, by name.
    std::vector<std::string> BegunEffects(int pass)
    {
        os::SetCallLogEnabled(true);
        os::TakeCallLog();
        Pass(pass);
        std::vector<std::string> names;
        for (const std::string& line : os::TakeCallLog())
            if (line.rfind("RenderQueue.Begin ", 0) == 0)
                names.push_back(line.substr(18, line.rfind(' ') - 18));
        os::SetCallLogEnabled(false);
        return names;
    }

    // A skeleton instance on the agent with one bone, "bone0", whose node stands at the given
    // place in the world; its rest position is (0, 1, 0) in the agent's space, unrotated.
    void PoseBone(const Vector3& position, const Quaternion& rotation)
    {
        mSkeletonResource.mEntryNames = DCArray<Symbol>();
        *mSkeletonResource.mEntryNames.AddDefaultElement() = Symbol("bone0");
        mBone = test::MakeNode(Symbol("bone0"), mpAgent->Get());
        mBone->SetLocalPosition(position);
        mBone->SetLocalQuaternion(rotation);
        SkeletonInstance* skeleton = (*mpAgent)->mpNode->AddObjData<SkeletonInstance>(new SkeletonInstance, Symbol());
        skeleton->mpAgent = mpAgent->Get();
        skeleton->SetSkeleton(Handle<Skeleton>(String("guy.skl"), &mSkeletonResource));
        skeleton->SetEntryCount(1);
        skeleton->mNodes.push_back({mBone.Get(), Quaternion(0, 0, 0, 1), Vector3(0, 1, 0)});
    }

    // Point lights of the "default" group around the object, `dynamic` of them (from the first)
    // dynamic on light maps, and a directional light; the lights placed before go with their
    // agents.
    void PlaceLights(int points, int dynamic, bool directionalDynamic)
    {
        mLightAgents.clear();
        Set<String> groups;
        groups.insert(String("default"));
        for (int i = 0; i <= points; ++i) {
            const bool directional = i == points;
            mLightAgents.push_back(std::make_unique<test::ScopedAgent>(("Lamp" + std::to_string(i)).c_str(), &mpScene->Get()));
            (*mLightAgents.back())->mpNode->SetLocalPosition(Vector3((float)i, 1.0f, 4.0f));
            // The light is its agent's: the interface counts only a light its agent's node carries.
            LightInstance* light = (*mLightAgents.back())->mpNode->AddObjData<LightInstance>(
                new LightInstance(mLightAgents.back()->GetPtr()), Symbol());
            light->mLightType = directional ? LightType::kDirectional : LightType::kPoint;
            light->mMaxDistance = 100.0f;
            light->mMinDistance = 50.0f;
            light->SetDynamicOnLightMap(directional ? directionalDynamic : i < dynamic);
            light->SetGroups(groups);
        }
    }

    SubmitSink mSink;
    std::unique_ptr<test::PickingScene> mpScene;
    std::unique_ptr<test::ScopedAgent> mpAgent;
    std::unique_ptr<RenderObject_Mesh> mpObject;
    std::vector<std::unique_ptr<test::ScopedAgent>> mLightAgents;
    Skeleton mSkeletonResource;
    Ptr<Node> mBone;
};

// Each bit of the state word as the flush sets it: depth test, depth write and function from the
// object; no culling for a double-sided set; blending from the set's mode, in the pass it
// belongs to (alpha-tested sets count as transparent here).
TEST_F(MeshSubmitTest, TheStateWordCarriesTheObjectsDepthSettingsAndTheSetsSidesAndBlend)
{
    WriteMesh("tetra.d3dmesh");
    RenderObject_Mesh& object = MakeObject(true, "tetra.d3dmesh");
    struct Case {
        bool ztest, zwrite;
        int zfunc;
        bool doubleSided;
        int alphaMode, pass;
        DWORD zenable, zwriteState, zfuncState, cull, blend;
    };
    const Case cases[] = {
        {true, true, 3, false, RenderDevice::kBlendNormal, 0, 1, 1, 4, D3DCULL_CW, 0},
        {false, true, 3, false, RenderDevice::kBlendNormal, 0, 0, 1, 4, D3DCULL_CW, 0},
        {true, false, 3, false, RenderDevice::kBlendNormal, 0, 1, 0, 4, D3DCULL_CW, 0},
        {true, true, 7, false, RenderDevice::kBlendNormal, 0, 1, 1, 8, D3DCULL_CW, 0},
        {true, true, 3, true, RenderDevice::kBlendNormal, 0, 1, 1, 4, D3DCULL_NONE, 0},
        {true, true, 3, false, RenderDevice::kBlendAlpha, 1, 1, 1, 4, D3DCULL_CW, 1},
        {true, true, 3, false, RenderDevice::kBlendAlphaTest, 1, 1, 1, 4, D3DCULL_CW, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ztest << c.zwrite << " func " << c.zfunc << " sides " << c.doubleSided
                                        << " mode " << c.alphaMode);
        object.SetZTest(c.ztest);
        object.SetZWrite(c.zwrite);
        object.mZFunc = c.zfunc;
        for (D3DMesh::TriangleSet& set : Mesh().mTriangleSets) {
            set.mbDoubleSided = c.doubleSided;
            set.mAlphaMode = c.alphaMode;
        }
        EXPECT_TRUE(Pass(1 - c.pass).empty());
        const std::vector<SubmitDraw> draws = Pass(c.pass);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].zenable, c.zenable);
        EXPECT_EQ(draws[0].zwrite, c.zwriteState);
        EXPECT_EQ(draws[0].zfunc, c.zfuncState);
        EXPECT_EQ(draws[0].cull, c.cull);
        EXPECT_EQ(draws[0].blend, c.blend);
    }
}

// The whole mesh is in view; a set whose sphere lies outside it is dropped alone, unless culling
// is off or the mesh is deformable (its sets move with the bones).
TEST_F(MeshSubmitTest, EachSetIsCulledByItsOwnSphere)
{
    WriteMesh("tetra.d3dmesh");
    WriteSkinnedMesh("skinned.d3dmesh");
    for (const char* name : {"tetra.d3dmesh", "skinned.d3dmesh"}) {
        SCOPED_TRACE(name);
        RenderObject_Mesh& object = MakeObject(true, name);
        ASSERT_EQ(Pass(0).size(), 2u);
        Mesh().mTriangleSets[1].mBoundingSphere = Sphere(Vector3(0, 0, -20), 1.0f);
        EXPECT_EQ(Pass(0).size(), Mesh().mbDeformable ? 2u : 1u);
        object.SetCulling(false);
        EXPECT_EQ(Pass(0).size(), 2u);
    }
}

// Stream 5 carries the object's alpha buffer when it has one, else the mesh's vertex alpha, else
// the shared buffer of ones.
TEST_F(MeshSubmitTest, StreamFiveComesFromTheAlphaBufferTheVertexAlphaOrTheConstantOne)
{
    WriteMesh("tetra.d3dmesh");
    RenderObject_Mesh& object = MakeObject(true, "tetra.d3dmesh");
    const std::vector<SubmitDraw> plain = Pass(0);
    ASSERT_EQ(plain.size(), 2u);
    const uint8_t* constantOne = plain[0].streams[5];
    ASSERT_NE(constantOne, nullptr);
    EXPECT_EQ(plain[1].streams[5], constantOne);

    const float alpha[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    Mesh().mpVertexAlpha = test::MakeBuffer(4, 4, alpha);
    const std::vector<SubmitDraw> vertexAlpha = Pass(0);
    ASSERT_EQ(vertexAlpha.size(), 2u);
    EXPECT_EQ(vertexAlpha[0].streams[5], BytesOf(Mesh().mpVertexAlpha));

    // The object's buffer wins and makes the sets transparent.
    object.CreateAlphaBuffers();
    ASSERT_NE(object.GetCurrentAlphaBuffer(), nullptr);
    const std::vector<SubmitDraw> objectAlpha = Pass(1);
    ASSERT_EQ(objectAlpha.size(), 2u);
    EXPECT_EQ(objectAlpha[0].streams[5], BytesOf(object.GetCurrentAlphaBuffer()));
    EXPECT_NE(objectAlpha[0].streams[5], BytesOf(Mesh().mpVertexAlpha));
}

// A light-mapped set's variant follows the lights its interface chose: without a light dynamic
// on light maps the diffuse part comes from the map (_VND), with one or two lights the smaller
// variants; three lights with a dynamic one keep the set's own effect.
TEST_F(MeshSubmitTest, TheLightVariantFollowsTheChosenLights)
{
    WriteMesh("lit.d3dmesh", [](D3DMesh& mesh) {
        for (D3DMesh::TriangleSet& set : mesh.mTriangleSets)
            set.mhLightMap = Handle<K5Texture>(String("light.d3dtx"));
    });
    MakeObject(true, "lit.d3dmesh");
    const std::string base = GetEffectVariantName(kEffectLightMap, 0).c_str();
    const auto variant = [](uint32_t mask) { return std::string(GetEffectVariantName(kEffectLightMap, mask).c_str()); };
    struct Case {
        int points, dynamic;
        bool directionalDynamic;
        std::string effect;
    };
    const Case cases[] = {
        {0, 0, false, variant(kLightMaskNoDiffuse | kLightMaskOneLight)},
        {1, 0, false, variant(kLightMaskNoDiffuse | kLightMaskOneLight)},
        {2, 0, false, variant(kLightMaskNoDiffuse | kLightMaskTwoLights)},
        {3, 0, false, variant(kLightMaskNoDiffuse)},
        {1, 1, false, variant(kLightMaskOneLight)},
        {1, 0, true, variant(kLightMaskOneLight)},
        {2, 1, false, variant(kLightMaskTwoLights)},
        {3, 1, false, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " lights, " << c.dynamic << " dynamic, directional "
                                        << c.directionalDynamic);
        PlaceLights(c.points, c.dynamic, c.directionalDynamic);
        EXPECT_EQ(BegunEffects(0), std::vector<std::string>{c.effect});
        ASSERT_EQ(Mesh().mTriangleSets[0].mEffectVariantName, Symbol(base.c_str()));
    }
}

// Two sets of one object in one group, each centred on a lamp of its own: their items share the
// agent, the group and the ambient colour, yet each draw carries its own lamp as light 0.
TEST_F(MeshSubmitTest, TwoSetsCentredOnOtherLampsDrawWithTheirOwnLights)
{
    WriteMesh("tetra.d3dmesh");
    MakeObject(true, "tetra.d3dmesh");
    Mesh().mTriangleSets[0].mBoundingBox = BoundingBox(Vector3(-3.5f, -0.5f, -0.5f), Vector3(-2.5f, 0.5f, 0.5f));
    Mesh().mTriangleSets[1].mBoundingBox = BoundingBox(Vector3(2.5f, -0.5f, -0.5f), Vector3(3.5f, 0.5f, 0.5f));
    Set<String> groups;
    groups.insert(String("default"));
    for (float x : {-3.0f, 3.0f}) {
        mLightAgents.push_back(std::make_unique<test::ScopedAgent>(x < 0 ? "Left" : "Right", &mpScene->Get()));
        (*mLightAgents.back())->mpNode->SetLocalPosition(Vector3(x, 0.0f, 5.0f));
        LightInstance* light = (*mLightAgents.back())->mpNode->AddObjData<LightInstance>(
            new LightInstance(mLightAgents.back()->GetPtr()), Symbol());
        light->mLightType = LightType::kPoint;
        light->mMaxDistance = 4.0f;
        light->mMinDistance = 1.0f;
        light->SetGroups(groups);
    }
    const std::vector<SubmitDraw> draws = Pass(0);
    ASSERT_EQ(draws.size(), 2u);
    std::vector<std::vector<float>> lightZero;
    for (const SubmitDraw& draw : draws)
        lightZero.push_back(draw.Named("sLight0Position"));
    std::sort(lightZero.begin(), lightZero.end());
    // Each lamp from the object at (0, 0, 5), unturned.
    EXPECT_EQ(lightZero, (std::vector<std::vector<float>>{{-3, 0, 0, 1}, {3, 0, 0, 1}}));
}

// A skinned mesh on the effect road with its bone turned a quarter about z at its joint: the
// vertex program puts the vertex (1, 0, 0) where the bone takes it, as the test computes it.
TEST_F(MeshSubmitTest, APosedBoneMovesTheVertexOfASkinnedMeshOnTheEffectRoad)
{
    WriteSkinnedMesh("skinned.d3dmesh");
    MakeObject(true, "skinned.d3dmesh");
    ASSERT_TRUE(Mesh().mbDeformable);
    const Vector3 rest(0, 1, 0);
    const Quaternion quarter = Quaternion::FromAxisHalfAngle(Vector3(0, 0, 1), 0.78539816f);
    PoseBone(Vector3(0, 1, 5), quarter);  // the agent stands at (0, 0, 5)
    const std::vector<SubmitDraw> draws = Pass(0);
    ASSERT_EQ(draws.size(), 2u);
    const SubmitDraw& draw = draws[0];
    ASSERT_NE(draw.program, nullptr);
    const int bones = draw.program->RegisterOf("sSkinningMatrices");
    ASSERT_GE(bones, 0);

    // Where the bone takes the vertex, in the agent's space: turned about the joint.
    const Vector3 vertex(1, 0, 0);
    const Vector3 moved = quarter * (vertex - rest) + rest;
    EXPECT_NEAR(moved.x, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(moved.y - 1.0f), 1.0f, 1e-5f);

    // The same program with an unposed palette and the moved vertex gives the same clip position.
    std::vector<float> unposed = draw.constants;
    for (int k = 0; k < 16; ++k)
        unposed[(size_t)bones * 4 + (size_t)k] = (k % 5 == 0) ? 1.0f : 0.0f;
    const os::d3dx::D3DXVECTOR4 drawn = RunVertex(*draw.program, draw.constants, vertex);
    const os::d3dx::D3DXVECTOR4 expected = RunVertex(*draw.program, unposed, moved);
    const os::d3dx::D3DXVECTOR4 still = RunVertex(*draw.program, unposed, vertex);
    EXPECT_NEAR(drawn.x, expected.x, 1e-4f);
    EXPECT_NEAR(drawn.y, expected.y, 1e-4f);
    EXPECT_NEAR(drawn.z, expected.z, 1e-4f);
    EXPECT_NEAR(drawn.w, expected.w, 1e-4f);
    EXPECT_GT(std::fabs(drawn.y / drawn.w - still.y / still.w), 0.1f);  // it did move
}

// One plain-road draw of a deformable mesh with a posed bone: the object's states, streams 0-6
// from the mesh, the world transform at the agent, the identity texture transform in c4-c7 and
// the bone, transposed, in c24-c27.
TEST_F(MeshSubmitTest, APlainRoadDeformableDrawBindsItsStreamsTransformsAndBones)
{
    WriteSkinnedMesh("skinned.d3dmesh");
    MakeObject(false, "skinned.d3dmesh");
    const Quaternion quarter = Quaternion::FromAxisHalfAngle(Vector3(0, 0, 1), 0.78539816f);
    PoseBone(Vector3(0, 1, 5), quarter);
    const std::vector<SubmitDraw> draws = Pass(0);
    ASSERT_EQ(draws.size(), 2u);
    const D3DMesh& mesh = Mesh();
    ASSERT_EQ(mesh.mTriangleSets[0].mVertexShaderName, Symbol("SimpleDeform"));
    const SubmitDraw& d = draws[0];
    EXPECT_EQ(d.zenable, 1u);
    EXPECT_EQ(d.zwrite, 1u);
    EXPECT_EQ(d.zfunc, 4u);
    EXPECT_EQ(d.cull, (DWORD)D3DCULL_CW);
    EXPECT_EQ(d.streams[0], BytesOf(mesh.mpPositions));
    EXPECT_EQ(d.streams[1], BytesOf(mesh.mpTexCoords0));
    EXPECT_EQ(d.streams[2], BytesOf(mesh.mpNormals));
    EXPECT_EQ(d.streams[3], BytesOf(mesh.mpBlendWeights));
    EXPECT_EQ(d.streams[4], BytesOf(mesh.mpBlendIndices));
    EXPECT_EQ(d.streams[5], BytesOf(mesh.mpTexCoords0));
    EXPECT_NE(d.streams[6], nullptr);  // the buffer of ones
    EXPECT_NEAR(d.world.m[3][2], 5.0f, 1e-6f);
    EXPECT_NEAR(d.world.m[0][0], 1.0f, 1e-6f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(d.C(4 + r)[c], r == c ? 1.0f : 0.0f) << r << c;
    // Row-vector bone matrix: rows are the images of x, y, z and the translation; c24 + i holds
    // column i.
    const Vector3 rest(0, 1, 0);
    const Vector3 x = quarter * Vector3(1, 0, 0), y = quarter * Vector3(0, 1, 0), z = quarter * Vector3(0, 0, 1);
    const Vector3 t = quarter * (Vector3(0, 0, 0) - rest) + rest;
    const float rows[4][4] = {{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {t.x, t.y, t.z, 1}};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(d.C(24 + col)[row], rows[row][col], 1e-5f) << col << " " << row;
}

// One plain-road draw of a toon mesh with an outline: the cartoon shader's passes, each a draw of
// the set with the object's depth states, the later ones with the normals on stream 8 too.
TEST_F(MeshSubmitTest, APlainRoadToonDrawRunsTheCartoonPasses)
{
    WriteMesh("toon.d3dmesh", [](D3DMesh& mesh) {
        mesh.mTriangleSets.RemoveElement(1);
        mesh.mTriangleSets[0].mbToonRendering = true;
        mesh.mTriangleSets[0].mToonOutlineSize = 0.02f;
    });
    MakeObject(true, "toon.d3dmesh");  // toon sets take the plain road whatever the system
    const std::vector<SubmitDraw> draws = Pass(0);
    D3DMesh::TriangleSet& set = Mesh().mTriangleSets[0];
    EXPECT_FALSE(set.mbUseEffect);
    ASSERT_EQ(set.mVertexShaderName, Symbol("Cartoon"));
    ASSERT_NE(set.mpVertexShader, nullptr);
    const int passes = set.mpVertexShader->GetNumPasses(&set);
    ASSERT_GT(passes, 1);
    ASSERT_EQ(draws.size(), (size_t)passes);
    // The silhouette pass draws the back faces, the shading pass the front ones; the texture
    // transform (the identity) reaches c4-c7 before the first.
    EXPECT_EQ(draws[0].cull, (DWORD)D3DCULL_CCW);
    EXPECT_EQ(draws[1].cull, (DWORD)D3DCULL_CW);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(draws[0].C(4 + r)[c], r == c ? 1.0f : 0.0f) << r << c;
    for (int k = 0; k < passes; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(draws[k].ProgramName().empty(), false);
        EXPECT_EQ(draws[k].zenable, 1u);
        EXPECT_EQ(draws[k].zwrite, 1u);
        EXPECT_EQ(draws[k].streams[0], BytesOf(Mesh().mpPositions));
        EXPECT_EQ(draws[k].streams[2], BytesOf(Mesh().mpNormals));
        EXPECT_EQ(draws[k].streams[8], k == 0 ? nullptr : BytesOf(Mesh().mpNormals));
        EXPECT_NEAR(draws[k].world.m[3][2], 5.0f, 1e-6f);
    }
}

} // namespace
