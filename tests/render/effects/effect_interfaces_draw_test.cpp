// The parameter interfaces of one draw applied to a registered mesh variant: the values reach the
// device's constant registers where the programs' constant tables put them, and a second draw
// with the same inputs uploads nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anim/SkeletonInstance.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/os/OsCallLog.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectParameterNames.h"
#include "render/effects/EffectSet.h"
#include "render/effects/K5D3DXEffect.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/SkinningMatrixCache.h"
#include "support/EffectBinaries.h"
#include "EffectInterfaceFixture.h"

namespace {

using namespace os::d3dx;
namespace ep = effect_parameters;

class InterfaceDrawTest : public test::EffectDeviceTest {
protected:
    void SetUp() override
    {
        test::EffectDeviceTest::SetUp();
        sCommandLine = false;
        WriteEngineEffectSet();
    }
    void TearDown() override
    {
        SkinningMatrixCache::Free();
        test::EffectDeviceTest::TearDown();
    }
};

// The registers of a parameter in a program: a float in x, a vector whole, a matrix as its
// columns, a matrix array as consecutive matrices.
std::vector<float> RegistersOfCall(const test::SetCall& call)
{
    if (call.what == "float")
        return {call.values[0]};
    if (call.what == "vector")
        return call.values;
    std::vector<float> registers;
    for (size_t m = 0; m + 16 <= call.values.size(); m += 16)
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                registers.push_back(call.values[m + 4 * row + col]);
    return registers;
}

TEST_F(InterfaceDrawTest, ADrawUploadsItsValuesOnceIntoTheConstantTablesRegisters)
{
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    K5D3DXEffect* effect = test::RegisteredEffect("NormalMap3Lights_SKN1_BMP0_ENV0_SPC0_LGT0_AMB0");
    ASSERT_NE(effect, nullptr);
    std::vector<int> declared;
    for (int id = 0; id <= 63; ++id)
        if ((id <= 29 || id == 61) && (effect->GetUsedParameters() & ep::Id(id)))
            declared.push_back(id);
    // The point lights, the ambient colour, the inverse world and view, the world-view-projection
    // and the skinning matrices.
    EXPECT_EQ(declared, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 22, 24, 26, 29, 61}));

    // A skinned agent with a camera, two point lights and a directional light near it.
    test::InterfaceScene scene;
    Agent* agent = scene.AddAgent("Guy", Vector3(1, 0, 2));
    Camera* camera = scene.MakeCamera("Eye", Vector3(0, 1, -5));
    scene.AddLight("Lamp", LightType::kPoint, Vector3(2, 1, 2))->mIntensity = 2;
    scene.AddLight("Candle", LightType::kPoint, Vector3(0, 1, 3))->mColor = Color(1, 0.5f, 0, 1);
    scene.AddLight("Sun", LightType::kDirectional, Vector3(0, 10, 0));
    Ptr<Node> bone = test::MakeNode(Symbol("bone"), agent);
    bone->SetLocalPosition(Vector3(1, 1, 2));
    SkeletonInstance skeleton;
    skeleton.mpAgent = agent;
    skeleton.SetEntryCount(1);
    skeleton.mNodes.push_back({bone.Get(), Quaternion::Identity, Vector3(0, 0.5f, 0)});
    std::unique_ptr<D3DMesh> owned(new D3DMesh());
    D3DMesh* mesh = owned.get();
    DCArray<D3DMesh::PaletteEntry> palette;
    D3DMesh::PaletteEntry entry;
    entry.mSkeletonIndex = 0;
    palette.Add(entry);
    mesh->mBonePalettes.Add(palette);
    Handle<D3DMesh> meshHandle(String("guy.d3dmesh"), mesh);

    test::TestMaterial material;
    EffectParameterBlock block;
    block.mpAgent = agent;
    block.mpCamera = camera;
    block.mhMesh = meshHandle;
    block.mpSkeleton = &skeleton;
    block.mpTriangleSet = &material;
    block.mObjectScale = Vector3(1, 1, 1);
    block.mShaderScale = Vector3(1, 1, 1);
    RenderObject_Mesh::TriangleSetInstance table;
    for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind)
        table.BindInterface(kind, block, effect->GetUsedParameters());

    // What the interfaces send, seen by an effect that records it.
    test::RecordingEffect recorder(effect->GetUsedParameters());
    ASSERT_TRUE(recorder.ApplyParameters(&table, false));

    const String technique = effect->GetTechnique().empty() ? effect->GetDefaultTechnique() : effect->GetTechnique();
    ASSERT_GT(effect->Begin(technique), 0);
    effect->ClearBoundSerials();
    effect->BeginPass(0);
    EXPECT_TRUE(effect->ApplyParameters(&table, false));
    effect->CommitChanges();

    // The pass's programs and the device's live constants.
    ID3DXEffect* fx = effect->GetD3DXEffect();
    D3DXPASS_DESC pass = {};
    ASSERT_EQ(fx->GetPassDesc(fx->GetPass(fx->GetTechniqueByName(technique.c_str()), 0), &pass), os::d3d::D3D_OK);
    const ShaderProgram* vertex = FindShaderProgramByFunction(pass.pVertexShaderFunction);
    const ShaderProgram* pixel = FindShaderProgramByFunction(pass.pPixelShaderFunction);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    os::d3d::IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    ASSERT_NE(device, nullptr);
    std::vector<float> vertexLive(256 * 4), pixelLive(224 * 4);
    ASSERT_EQ(device->GetVertexShaderConstantF(0, vertexLive.data(), 256), os::d3d::D3D_OK);
    ASSERT_EQ(device->GetPixelShaderConstantF(0, pixelLive.data(), 224), os::d3d::D3D_OK);
    for (int id : declared) {
        SCOPED_TRACE(GetEffectParameterName(id));
        const test::SetCall* call = recorder.Last(id);
        ASSERT_NE(call, nullptr);
        const std::vector<float> expected = RegistersOfCall(*call);
        int places = 0;
        for (const auto& [program, live] : {std::make_pair(vertex, &vertexLive), std::make_pair(pixel, &pixelLive)}) {
            const int reg = program->RegisterOf(GetEffectParameterName(id));
            if (reg < 0)
                continue;
            ++places;
            ASSERT_LE(reg * 4 + expected.size(), live->size());
            const std::vector<float> got(live->begin() + reg * 4, live->begin() + reg * 4 + expected.size());
            EXPECT_EQ(got, expected);
        }
        EXPECT_GE(places, 1);
    }

    // The same draw again: every serial matches, nothing is set or uploaded.
    for (int kind = 0; kind < K5EffectParameterInterface::kKindCount; ++kind)
        table.BindInterface(kind, block, effect->GetUsedParameters());
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    EXPECT_FALSE(effect->ApplyParameters(&table, false));
    effect->CommitChanges();
    const std::vector<std::string> calls = os::TakeCallLog();
    os::SetCallLogEnabled(false);
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("ShaderConstant"), std::string::npos) << call;
    effect->EndPass();
    effect->End();
}

} // namespace
