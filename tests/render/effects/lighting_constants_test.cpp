// The per-object lighting registers of the assembly vertex programs: scenes with light groups
// built here, every register pre-filled with a marker so that the registers a call must leave
// alone are checked as well as those it writes, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/math/Quaternion.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShader.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/AgentShaderParams.h"
#include "render/objects/Camera.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "support/HeadlessDevice.h"
#include "support/SceneFixture.h"

namespace {

// Places lights around one object, calls D3DShader::SetLightingConstants with a set of flag bits
// and compares c0 to c31, read back from the device's constant mirror, with expected registers.
// AddLight builds the lights, Run marks the registers and makes the call, and Expect does the
// comparison. The scene, object, camera and lights belong to the fixture, so the scenario loop has
// to restore them before each setup. The marker is a number that no expected register contains.
constexpr float kUnwritten = 7777.0f;

// Supplies the material side of the lighting from plain fields, so a scenario changes one value
// and keeps the other defaults. The group name matches the one AddLight joins; changing either
// alone cuts the object off from its lights.
struct LitMaterial : ShaderParams {
    const String& GetLightingGroup() const override { return group; }
    bool IsSelfIlluminated() const override { return selfIlluminated; }
    Color GetAmbientColor() const override { return ambient; }
    Color GetSpecularColor() const override { return specular; }
    Vector3 GetBoundingBoxCenter() const override { return centre; }

    String group = String("grp");
    bool selfIlluminated = false;
    // The components differ from each other, so swapped channels would show. Added to the scene's
    // ambient (0.25, 0.5, 0.0625, 0.25) they give the (0.375, 0.75, 0.4375, 0.75) expected in c9.
    Color ambient = Color(0.125f, 0.25f, 0.375f, 0.5f);
    Color specular = Color(0.5f, 0.25f, 1.0f, 1.0f);
    Vector3 centre;
};

// Four floats and nothing else, so two registers can be compared bit by bit with memcmp.
struct Register4 {
    float x, y, z, w;
};
using ExpectedRegisters = std::map<int, Register4>;  // what c8-c23 should hold; a register not listed keeps the marker

class LightingConstantsTest : public ::testing::Test {
protected:
    LightingConstantsTest()
    {
        test::EnsureNodePool();
        mScene.mAmbientColor = Color(0.25f, 0.5f, 0.0625f, 0.25f);
        mObject = std::make_unique<test::ScopedAgent>("object", &mScene);
        mObject->Get()->GetNode()->SetLocalPosition(kOrigin);
        mEye = std::make_unique<test::ScopedAgent>("eye");
        mEye->Get()->GetNode()->SetLocalPosition(kEye);
        mCamera.SetAgent(mEye->GetPtr());
        // Hands the eye position to the render device, where the lighting call finds it; it comes
        // back in c21 and, when no bump light exists, in c22.
        RenderDevice::SetCameraTransforms(&mCamera);
    }
    ~LightingConstantsTest() override
    {
        // The lights were built on pointers to their agents, so they go before the agents do. The
        // camera then lets go of the eye agent, which is destroyed with the members.
        mLights.clear();
        mLightAgents.clear();
        mCamera.SetAgent(nullptr);
    }

    // The returned pointer stays owned by mLights and is valid until that vector is cleared.
    // Scenarios use it to change single fields after the light has joined its group.
    LightInstance* AddLight(const char* name, int type, const Vector3& position, bool bump)
    {
        mLightAgents.push_back(std::make_unique<test::ScopedAgent>(name, &mScene));
        mLightAgents.back()->Get()->GetNode()->SetLocalPosition(position);
        mLights.push_back(std::make_unique<LightInstance>(mLightAgents.back()->GetPtr()));
        LightInstance* light = mLights.back().get();
        light->mLightType = type;
        light->mbBumpLight = bump;
        // With the dimmer 0.5 this colour becomes (0.5, 0.25, 0.125), and with intensity 2 on top
        // it is back at its own value.
        light->mColor = Color(1.0f, 0.5f, 0.25f, 0.75f);
        light->mIntensity = 2.0f;
        light->mMaxDistance = 5.0f;
        light->mMinDistance = 0.0f;
        light->mDimmer = 0.5f;
        Set<String> groups;
        groups.insert(String("grp"));
        // Lights join the group in the order of the AddLight calls, which matters when two of them
        // are equally near.
        light->SetGroups(groups);
        return light;
    }

    // The registers c0-c31 after a call on marked registers.
    static std::vector<Register4> Run(Ptr<Agent> agent, ShaderParams* params, int flags)
    {
        // Covers c0 to c31, more than the call writes, so stray writes on either side of the
        // lighting registers are noticed too.
        float marks[32][4];
        for (auto& r : marks)
            r[0] = r[1] = r[2] = r[3] = kUnwritten;
        RenderDevice::SetVertexShaderConstants(0, &marks[0][0], 32);
        const AgentShaderParams object(agent);
        D3DShader::SetLightingConstants(&object, params, flags);
        // The mirror is a reference to live device state, so the registers are copied out before
        // another run marks them again.
        const float (&mirror)[256][4] = RenderDevice::GetVertexShaderConstantMirror();
        std::vector<Register4> out;
        for (int i = 0; i < 32; ++i)
            out.push_back({mirror[i][0], mirror[i][1], mirror[i][2], mirror[i][3]});
        return out;
    }

    static void Expect(const std::vector<Register4>& got, const ExpectedRegisters& expected)
    {
        // Walks all 32 registers and not just the listed ones: a register missing from the map
        // must still hold the marker.
        for (int reg = 0; reg < 32; ++reg) {
            SCOPED_TRACE("c" + std::to_string(reg));
            auto found = expected.find(reg);
            const Register4 want = found != expected.end() ? found->second : Register4{kUnwritten, kUnwritten, kUnwritten, kUnwritten};
            // At large values the tolerance amounts to equality: near 300002 neighbouring floats
            // are 0.03125 apart, far more than 0.0001.
            EXPECT_NEAR(got[reg].x, want.x, 1e-4f);
            EXPECT_NEAR(got[reg].y, want.y, 1e-4f);
            EXPECT_NEAR(got[reg].z, want.z, 1e-4f);
            EXPECT_NEAR(got[reg].w, want.w, 1e-4f);
        }
    }

    // The object's usual place, not the world origin, so that mixing up world and object-relative
    // positions changes the results.
    static constexpr Vector3 kOrigin = Vector3(1.0f, 2.0f, 3.0f);
    static constexpr Vector3 kEye = Vector3(0.0f, 10.0f, 0.0f);
    static constexpr Register4 kWhite{1, 1, 1, 1};
    static constexpr Register4 kBlack{0, 0, 0, 1};
    static constexpr Register4 kZero{0, 0, 0, 0};

    // Members are destroyed in reverse order: the agents go before the scene they were created in,
    // and the device goes last.
    test::HeadlessDevice mDevice;
    Scene mScene;
    std::unique_ptr<test::ScopedAgent> mObject, mEye;
    Camera mCamera;
    std::vector<std::unique_ptr<test::ScopedAgent>> mLightAgents;
    std::vector<std::unique_ptr<LightInstance>> mLights;
    LitMaterial mMaterial;
};

TEST_F(LightingConstantsTest, ScenariosWriteTheirRegistersAndLeaveTheOthers)
{
    const Register4 eye{kEye.x, kEye.y, kEye.z, 0.0f};
    // E - o = (-1, 8, -3) with the object unturned.
    const Register4 eyeFromObject{-1.0f, 8.0f, -3.0f, 1.0f};
    // Goes to c11 when the eye replaces a missing bump light: no colour, and 100000 where a light
    // would have its range.
    const Register4 noBumpLight{0.0f, 0.0f, 0.0f, 100000.0f};
    // The light's colour times its dimmer 0.5, with its range 5; times intensity 2 for the
    // directional light's colour with alpha.
    const Register4 lightColour{0.5f, 0.25f, 0.125f, 5.0f};
    // The specular colour times the dimmer, with its luminance.
    const float lum = 0.30f * 0.25f + 0.59f * 0.125f + 0.11f * 0.5f;
    // The luminance works out as 0.075 + 0.07375 + 0.055 = 0.20375.
    const Register4 bumpColour{0.25f, 0.125f, 0.5f, lum};
    // Without a usable light group only these five registers are written, whatever the flags ask
    // for, and c9 is white instead of the ambient sum.
    const ExpectedRegisters noGroup = {{9, kWhite}, {11, kBlack}, {13, kBlack}, {15, kBlack}, {23, kZero}};

    // Across the cases c8 tells how the bump light is treated: (0, 0, 0, 1) for a point light, or
    // the eye in its place, under flag 8; (1, 1, 1, 0) for a directional light or when flag 16 is
    // set.
    struct Scenario {
        const char* what;
        std::function<void()> setUp;
        int flags;
        ExpectedRegisters expected;
    };
    // Flag 1 puts the ambient sum in c9, 2 fills c10 to c13 from two point lights, 4 fills c14 and
    // c15 from the directional light, and 8 or 16 bring c8, c21 and c22. With flag 16 the bump
    // position moves from the light through the object: from (1, -1, 3) past (1, 2, 3) the y
    // becomes 2 + 300000 = 300002. A light exactly at the object has no such direction, and c22
    // keeps its position.
    const std::vector<Scenario> scenarios = {
        {"no group of the material's name", [&] { mMaterial.group = String("other"); }, 31, noGroup},
        {"self-illuminated with flags 15",
         [&] {
             // Both lights are in the material's group, one of them a bump light, and still the
             // registers come out as if there were none: white in c9, the eye in c10 and c22,
             // black in c15.
             mMaterial.selfIlluminated = true;
             AddLight("lamp", LightType::kPoint, Vector3(2, 2, 3), true);
             AddLight("sun", LightType::kDirectional, Vector3(0, 0, 0), false);
         },
         15,
         {{8, {0, 0, 0, 1}},
          {9, kWhite},
          {10, eyeFromObject},
          {11, noBumpLight},
          {12, kZero},
          {13, kBlack},
          {15, kBlack},
          {21, eye},
          {22, eye},
          {23, kZero}}},
        {"flags 16 alone with a point bump light at the object's origin",
         [&] { AddLight("here", LightType::kPoint, kOrigin, true); }, 16,
         {{8, {1, 1, 1, 0}},
          {9, kBlack},
          {11, kBlack},
          {13, kBlack},
          {15, kBlack},
          {21, eye},
          {22, {kOrigin.x, kOrigin.y, kOrigin.z, 0}},
          {23, bumpColour}}},
        {"a point bump light at infinity: a point 300000 beyond the object",
         [&] { AddLight("below", LightType::kPoint, Vector3(1, -1, 3), true); }, 24,
         {{8, {1, 1, 1, 0}},
          {9, kBlack},
          {11, kBlack},
          {13, kBlack},
          {15, kBlack},
          {21, eye},
          {22, {1, 300002, 3, 0}},
          {23, bumpColour}}},
        // A lone point light that is not the bump light ends second: the selection exchanges the
        // two when the second equals the (missing) bump light.
        {"a dimmer of 0 keeps position, intensity and range",
         [&] { AddLight("dark", LightType::kPoint, Vector3(2, 2, 3), false)->mDimmer = 0.0f; }, 2,
         {{9, kBlack}, {10, kZero}, {11, kBlack}, {12, {1, 0, 0, 2}}, {13, {0, 0, 0, 5}}, {15, kBlack}, {23, kZero}}},
        {"ambient of material and scene, and a directional light",
         [&] {
             LightInstance* sun = AddLight("sun", LightType::kDirectional, Vector3(0, 0, 0), false);
             // Turned -90 degrees about x: (0, 0, 1) becomes (0, 1, 0).
             mLightAgents.back()->Get()->GetNode()->SetLocalQuaternion(
                 Quaternion(std::sin(-0.78539816f), 0.0f, 0.0f, std::cos(-0.78539816f)));
             // Intensity 4 times dimmer 0.5 doubles the colour, alpha included: (1, 0.5, 0.25,
             // 0.75) becomes (2, 1, 0.5, 1.5).
             sun->mIntensity = 4.0f;
         },
         5,
         {{9, {0.375f, 0.75f, 0.4375f, 0.75f}},
          {11, kBlack},
          {13, kBlack},
          {14, {0, 1, 0, 0}},
          {15, {2.0f, 1.0f, 0.5f, 1.5f}},
          {23, kZero}}},
        {"a directional bump light: 29000 ahead of its agent",
         [&] { AddLight("sun", LightType::kDirectional, Vector3(0, 100, 0), true); }, 8,
         {{8, {1, 1, 1, 0}},
          {9, kBlack},
          {11, kBlack},
          {13, kBlack},
          {15, kBlack},
          {21, eye},
          {22, {0, 100, 29000, 0}},
          {23, bumpColour}}},
        {"the farther point light is the bump light: it comes first",
         [&] {
             // From the object at (1, 2, 3) this light is 1 away and the next one 3 away. By
             // distance it would fill c10, but the bump light takes that place and this one moves
             // to c12.
             AddLight("near", LightType::kPoint, Vector3(2, 2, 3), false);
             AddLight("far", LightType::kPoint, Vector3(1, 5, 3), true)->mIntensity = 3.0f;
         },
         10,
         {{8, {0, 0, 0, 1}},
          {9, kBlack},
          {10, {0, 3, 0, 3}},
          {11, lightColour},
          {12, {1, 0, 0, 2}},
          {13, lightColour},
          {15, kBlack},
          {21, eye},
          {22, {1, 5, 3, 0}},
          {23, bumpColour}}},
        {"flag 2 clear: the bump light as the first point light still fills c10 and c11",
         [&] {
             // The same two lights with only flag 8: the bump light still reaches c10, while this
             // one is dropped, so c12 keeps the marker and c13 is black.
             AddLight("near", LightType::kPoint, Vector3(2, 2, 3), false);
             AddLight("far", LightType::kPoint, Vector3(1, 5, 3), true)->mIntensity = 3.0f;
         },
         8,
         {{8, {0, 0, 0, 1}},
          {9, kBlack},
          {10, {0, 3, 0, 3}},
          {11, lightColour},
          {13, kBlack},
          {15, kBlack},
          {21, eye},
          {22, {1, 5, 3, 0}},
          {23, bumpColour}}},
        {"no bump light: the eye stands in", [&] { AddLight("plain", LightType::kPoint, Vector3(2, 2, 3), false); },
         8,
         {{8, {0, 0, 0, 1}},
          {9, kBlack},
          {10, eyeFromObject},
          {11, noBumpLight},
          {13, kBlack},
          {15, kBlack},
          {21, eye},
          {22, eye},
          {23, kZero}}},
        {"an object turned 90 degrees about y, a light on the world x axis",
         [&] {
             Node* node = mObject->Get()->GetNode();
             node->SetLocalPosition(Vector3(0, 0, 0));
             // A quaternion holds half the angle, so the 0.78539816 here, 45 degrees, makes a turn
             // of 90.
             node->SetLocalQuaternion(Quaternion(0.0f, std::sin(0.78539816f), 0.0f, std::cos(0.78539816f)));
             // The material's centre (0, 0, 2) turns to (2, 0, 0): "east" is nearer from there,
             // though "west" joined first and ties with it from the origin.
             mMaterial.centre = Vector3(0, 0, 2);
             // From the turned centre (2, 0, 0) this light is 5 away and "east" only 1. The centre
             // just decides the order; the offsets in c10 and c12 are measured from the object's
             // position, hence 3 and -3.
             AddLight("west", LightType::kPoint, Vector3(-3, 0, 0), false);
             AddLight("east", LightType::kPoint, Vector3(3, 0, 0), false);
             AddLight("sun", LightType::kDirectional, Vector3(0, 0, 0), false);
         },
         6,
         // Undoing the turn takes world x to object z and world z to object -x.
         {{9, kBlack},
          {10, {0, 0, 3, 2}},
          {11, lightColour},
          {12, {0, 0, -3, 2}},
          {13, lightColour},
          {14, {-1, 0, 0, 0}},
          {15, {1.0f, 0.5f, 0.25f, 0.75f}},
          {23, kZero}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        // The light pointers of the last scenario end here. Lights go before agents, as in the
        // destructor, and the object's pose is restored because one scenario moves and turns it.
        mLights.clear();
        mLightAgents.clear();
        mMaterial = LitMaterial();
        mObject->Get()->GetNode()->SetLocalPosition(kOrigin);
        mObject->Get()->GetNode()->SetLocalQuaternion(Quaternion());
        s.setUp();
        const std::vector<Register4> got = Run(mObject->GetPtr(), &mMaterial, s.flags);
        // Checked against the hand-worked values first, so the comparison that follows starts from
        // a known result.
        Expect(got, s.expected);
        // Bit 5 changes nothing.
        const std::vector<Register4> with32 = Run(mObject->GetPtr(), &mMaterial, s.flags | 32);
        // Compares the bits exactly, without the tolerance used above, since the same input has to
        // give the same floats.
        for (int reg = 0; reg < 32; ++reg)
            EXPECT_EQ(std::memcmp(&got[reg], &with32[reg], sizeof(Register4)), 0) << "c" << reg;
    }
}

TEST_F(LightingConstantsTest, MissingAgentSceneNodeOrParamsAnswerAsWithoutAGroup)
{
    // A bump light in the material's group is present, so the plain answers below come from the
    // missing piece and not from an empty scene.
    AddLight("lamp", LightType::kPoint, Vector3(2, 2, 3), true);
    const ExpectedRegisters noGroup = {{9, kWhite}, {11, kBlack}, {13, kBlack}, {15, kBlack}, {23, kZero}};
    Expect(Run(Ptr<Agent>(), &mMaterial, 31), noGroup);
    Expect(Run(mObject->GetPtr(), nullptr, 31), noGroup);
    // The agent itself exists, but light groups are found through the scene, so the result is the
    // same as with no agent at all.
    test::ScopedAgent homeless("homeless");  // no scene
    Expect(Run(homeless.GetPtr(), &mMaterial, 31), noGroup);
}

} // namespace
