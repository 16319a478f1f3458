// The register table of every assembly vertex-shader class. Registers c0-c31 are marked before
// each SetConstants; what the class wrote is compared with the lighting registers its flags give
// (the lighting call made alone on the same marks) overlaid with the class's own registers
// worked out here. Also the blend mode each class selects, and the debug-lighting flag changing
// no register.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/math/Quaternion.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/device/RenderDevice.h"
#include "render/effects/BillboardShader.h"
#include "render/effects/D3DShaderClasses.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/AgentShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/HeadlessDevice.h"
#include "support/SceneFixture.h"

namespace {

using namespace os::d3d;
using os::d3dx::D3DXMATRIX;

constexpr float kMarked = 7777.0f;
constexpr int kRegisters = 32;
using RegisterBlock = std::array<std::array<float, 4>, kRegisters>;

struct TableMaterial : ShaderParams {
    const String& GetLightingGroup() const override { return group; }
    Color GetAmbientColor() const override { return Color(0.125f, 0.25f, 0.375f, 0.5f); }
    Color GetSpecularColor() const override { return Color(0.5f, 0.25f, 1.0f, 1.0f); }
    int GetAlphaMode() const override { return RenderDevice::kBlendAlphaTest; }
    float GetReflectivity() const override { return 0.75f; }
    String group = String("grp");
};

D3DXMATRIX Matrix(std::array<std::array<float, 4>, 4> rows)
{
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    return m;
}

D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return p;
}

// Four registers holding m transposed: register base + i is column i of m.
void PutTransposed(RegisterBlock& c, int base, const D3DXMATRIX& m)
{
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            c[base + i][k] = m.m[k][i];
}

class AssemblyRegisterTable : public ::testing::Test {
protected:
    AssemblyRegisterTable()
    {
        test::EnsureNodePool();
        D3DShader::CreateAll();
        mScene.mAmbientColor = Color(0.25f, 0.5f, 0.0625f, 0.25f);
        mObject = std::make_unique<test::ScopedAgent>("object", &mScene);
        // At (1, 2, 3), turned 90 degrees about y: undoing the turn takes world x to object z and
        // world z to object -x.
        Node* node = mObject->Get()->GetNode();
        node->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
        node->SetLocalQuaternion(Quaternion(0.0f, std::sin(0.78539816f), 0.0f, std::cos(0.78539816f)));
        mEye = std::make_unique<test::ScopedAgent>("eye");
        mEye->Get()->GetNode()->SetLocalPosition(Vector3(0.0f, 10.0f, 0.0f));
        mCamera.SetAgent(mEye->GetPtr());
        RenderDevice::SetCameraTransforms(&mCamera);
        // A point bump light, a second point light and a directional light: each set of flags
        // gives other lighting registers.
        AddLight("lamp", LightType::kPoint, Vector3(2.0f, 2.0f, 3.0f), true);
        AddLight("bulb", LightType::kPoint, Vector3(1.0f, 5.0f, 3.0f), false);
        AddLight("sun", LightType::kDirectional, Vector3(0.0f, 0.0f, 0.0f), false);
        // Small whole entries: every product is exact.
        mWorld = Matrix({{{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}});
        mView = Matrix({{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 6, 1}}});
        mProjection = Matrix({{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 1}, {0, 0, -1, 0}}});
        RenderDevice::SetTransform(D3DTS_WORLD, mWorld);
        RenderDevice::SetTransform(D3DTS_VIEW, mView);
        RenderDevice::SetTransform(D3DTS_PROJECTION, mProjection);
    }
    ~AssemblyRegisterTable() override
    {
        for (auto& light : mLights)
            light->SetGroups(Set<String>());
        mLights.clear();
        mLightAgents.clear();
        mCamera.SetAgent(nullptr);
        D3DShader::ClearAll();
    }

    void AddLight(const char* name, int type, const Vector3& position, bool bump)
    {
        mLightAgents.push_back(std::make_unique<test::ScopedAgent>(name, &mScene));
        mLightAgents.back()->Get()->GetNode()->SetLocalPosition(position);
        mLights.push_back(std::make_unique<LightInstance>(mLightAgents.back()->GetPtr()));
        LightInstance* light = mLights.back().get();
        light->mLightType = type;
        light->mbBumpLight = bump;
        light->mColor = Color(1.0f, 0.5f, 0.25f, 0.75f);
        light->mIntensity = 2.0f;
        light->mMaxDistance = 5.0f;
        light->mDimmer = 0.5f;
        Set<String> groups;
        groups.insert(String("grp"));
        light->SetGroups(groups);
    }

    // c0-c31 after `call` on marked registers, with another blend mode selected before it.
    static RegisterBlock Run(const std::function<void()>& call)
    {
        float marks[kRegisters][4];
        for (auto& r : marks)
            r[0] = r[1] = r[2] = r[3] = kMarked;
        RenderDevice::SetVertexShaderConstants(0, &marks[0][0], kRegisters);
        RenderDevice::SetBlendMode(RenderDevice::kBlendAdd);
        call();
        const float (&mirror)[256][4] = RenderDevice::GetVertexShaderConstantMirror();
        RegisterBlock out;
        for (int i = 0; i < kRegisters; ++i)
            for (int k = 0; k < 4; ++k)
                out[i][k] = mirror[i][k];
        return out;
    }

    test::HeadlessDevice mDevice;
    Scene mScene;
    std::unique_ptr<test::ScopedAgent> mObject, mEye;
    Camera mCamera;
    std::vector<std::unique_ptr<test::ScopedAgent>> mLightAgents;
    std::vector<std::unique_ptr<LightInstance>> mLights;
    D3DXMATRIX mWorld, mView, mProjection;
};

TEST_F(AssemblyRegisterTable, EveryClassWritesItsRegistersBlendModeAndLightingFlags)
{
    constexpr int kParamsMode = RenderDevice::kBlendAlphaTest;  // the material's alpha mode
    struct Row {
        const char* name;
        int blend;
        int flags;           // of the lighting registers; 0: none
        bool world;          // c16-c19 the world transposed
        bool eyeInC4;        // c4 the camera position
        bool environment;    // c21-c23 the eye and the world axes in the object's frame
        bool brightAmbient;  // c9 the brightened ambient
    };
    const Row rows[] = {
        {"Simple", kParamsMode, 7, false, false, false, false},
        {"SimpleDeform", kParamsMode, 7, false, false, false, false},
        {"Text", RenderDevice::kBlendAlpha, 0, false, false, false, false},
        {"KDXHighlight", RenderDevice::kBlendAlpha, 7, false, false, false, true},
        {"Lightmap", kParamsMode, 0, false, false, false, false},
        {"Bump", kParamsMode, 15, true, false, false, false},
        {"BumpDeform", kParamsMode, 15, true, true, false, false},
        {"BumpLightmap", RenderDevice::kBlendNormal, 9, true, false, false, false},
        {"Env", kParamsMode, 7, false, false, true, false},
        {"EnvDeform", kParamsMode, 7, false, false, true, false},
        {"EnvLightmap", kParamsMode, 0, false, false, true, false},
        {"BumpDiffuse", kParamsMode, 15, true, false, false, false},
        {"BumpDiffuseDeform", kParamsMode, 15, true, true, false, false},
        {"BumpDiffuseLightmap", kParamsMode, 16, true, false, false, false},
    };
    TableMaterial material;
    const AgentShaderParams object(mObject->Get());
    std::vector<RegisterBlock> lightingByFlags;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D3DShader* shader = D3DShader::FindShader(Symbol(row.name));
        ASSERT_NE(shader, nullptr);
        const RegisterBlock got = Run([&] { shader->SetConstants(&object, &material, 0, false); });
        EXPECT_EQ(RenderDevice::GetBlendMode(), row.blend);

        RegisterBlock want = Run([&] {
            if (row.flags)
                D3DShader::SetLightingConstants(&object, &material, row.flags);
        });
        lightingByFlags.push_back(want);
        PutTransposed(want, 0, Product(Product(mWorld, mView), mProjection));
        if (row.world)
            PutTransposed(want, 16, mWorld);
        if (row.eyeInC4)
            want[4] = {0.0f, 10.0f, 0.0f, 0.0f};
        if (row.environment) {
            // The eye (0, 10, 0) less the object's place (1, 2, 3) is (-1, 8, -3) in the world.
            want[21] = {3.0f, 8.0f, -1.0f, 0.0f};
            want[22] = {0.0f, 0.0f, 1.0f, 0.75f};
            want[23] = {0.0f, 1.0f, 0.0f, 1.0f};
        }
        if (row.brightAmbient)  // 1.5 x (material + scene ambient), each channel at most 1
            want[9] = {0.5625f, 1.0f, 0.65625f, 1.0f};
        for (int reg = 0; reg < kRegisters; ++reg)
            for (int k = 0; k < 4; ++k) {
                if (row.environment && reg >= 21 && reg <= 23)
                    EXPECT_NEAR(got[reg][k], want[reg][k], 1e-5f) << "c" << reg << "[" << k << "]";
                else
                    EXPECT_EQ(got[reg][k], want[reg][k]) << "c" << reg << "[" << k << "]";
            }

        const RegisterBlock debug = Run([&] { shader->SetConstants(&object, &material, 0, true); });
        EXPECT_EQ(std::memcmp(&debug, &got, sizeof got), 0);
        EXPECT_EQ(RenderDevice::GetBlendMode(), row.blend);
    }
    // The flags differ where they must: with ambient, points and directional light (7), with the
    // bump light too (15), bump and ambient alone (9), bump at infinity alone (16).
    EXPECT_NE(std::memcmp(&lightingByFlags[0], &lightingByFlags[5], sizeof(RegisterBlock)), 0);
    EXPECT_NE(std::memcmp(&lightingByFlags[5], &lightingByFlags[7], sizeof(RegisterBlock)), 0);
    EXPECT_NE(std::memcmp(&lightingByFlags[7], &lightingByFlags[13], sizeof(RegisterBlock)), 0);
    EXPECT_NE(std::memcmp(&lightingByFlags[0], &lightingByFlags[2], sizeof(RegisterBlock)), 0);
}

TEST_F(AssemblyRegisterTable, BillboardTakesItsProjectionPlaceAndColourFromItsParams)
{
    const D3DXMATRIX projection = Matrix({{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 1, 0}, {-1, -1, 0, 1}}});
    BillboardShaderParams params(Vector3(100.0f, 50.0f, 1.0f), Vector3(20.0f, 30.0f, 0.0f),
                                 Color(0.25f, 0.5f, 0.75f, 0.1f), &projection);
    D3DShader* billboard = D3DShader::FindShader(Symbol("Billboard"));
    ASSERT_NE(billboard, nullptr);
    const RegisterBlock got = Run([&] { billboard->SetConstants(nullptr, &params, 0, false); });
    EXPECT_EQ(RenderDevice::GetBlendMode(), RenderDevice::kBlendAlpha);
    RegisterBlock want = Run([] {});
    PutTransposed(want, 0, projection);
    want[10] = {20.0f, 30.0f, 0.0f, 0.0f};
    want[11] = {100.0f, 50.0f, 1.0f, 0.0f};
    want[12] = {0.25f, 0.5f, 0.75f, 0.1f};
    for (int reg = 0; reg < kRegisters; ++reg)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[reg][k], want[reg][k]) << "c" << reg << "[" << k << "]";
    const RegisterBlock debug = Run([&] { billboard->SetConstants(nullptr, &params, 0, true); });
    EXPECT_EQ(std::memcmp(&debug, &got, sizeof got), 0);
}

} // namespace
