// The render frame: the skip counter, the guard against a render from inside a render, the
// choice between the classic and the post-effect scene passes and the order of the passes, as
// the recording device sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "core/math/Vector2.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "scene/Scene.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/PostEffects.h"
#include "render/effects/RenderTargets.h"
#include "render/effects/PostEffectFixture.h"
#include "support/DeviceJournal.h"
#include "support/EngineProject.h"

namespace {

using Calls = std::vector<std::string>;

class RenderFrameTest : public ::testing::Test {
protected:
    // The project has no effect binaries, so the quality path cannot choose a shader path: the
    // tests set the one the full-feature road needs.
    void SetUp() override
    {
        os::SetCallLogEnabled(true);
        RenderSettings::Get().mCurShaderPath = 3;
    }
    void TearDown() override
    {
        os::SetCallHook(nullptr);
        os::SetCallLogEnabled(false);
    }

    // The recorded calls without the event ends, which carry no information here; device calls
    // by method name, except the event names that tell the passes apart.
    static Calls Take()
    {
        Calls calls;
        for (const std::string& call : os::TakeCallLog())
            if (call != "Device.EndEvent")
                calls.push_back(call.rfind("Device.BeginEvent", 0) == 0 ? call : test::MethodNames({call})[0]);
        return calls;
    }

    // The adapter's pixel shaders (major version); the device reads its caps when it is set up.
    static void SetPixelShaderMajor(uint32_t major)
    {
        os::d3d::Machine machine = os::d3d::GetMachine();
        machine.adapters[0].caps.PixelShaderVersion = os::d3d::D3DPS_VERSION(major, 0);
        os::d3d::SetMachine(machine);
        RenderDevice::CreateDevice(GameEngine::GetGameWindow()->GetHandle());
    }

    static void Open(Scene& scene)
    {
        Scene::RequestOpen(&scene);
        Scene::ProcessPendingScenes();
    }

    test::EngineRun mEngine;
};

const std::string kViewport = "Device.SetViewport";
const Calls kFrameEnd = {"Device.BeginScene", "Device.EndScene", "Device.Present"};

Calls Join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(RenderFrameTest, EmptyFramePresents)
{
    os::TakeCallLog();
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(Take(), Join({{"Device.Clear"}, kFrameEnd}));
}

TEST_F(RenderFrameTest, LinesLeftAfterTheScenesAreDrawnInTheLastSceneBeforeThePresent)
{
    GetRenderLines().push_back({Vector3(0, 0, 0), Vector3(1, 0, 0), Color(1, 0, 0, 1), Color(0, 0, 1, 1), 1.0f});
    os::TakeCallLog();
    EXPECT_TRUE(GameEngine::RenderFrame());
    const Calls calls = Take();
    const auto draw = std::find(calls.begin(), calls.end(), "Device.DrawPrimitiveUP");
    ASSERT_NE(draw, calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Device.DrawPrimitiveUP"), 1);
    const auto present = std::find(calls.begin(), calls.end(), "Device.Present");
    const auto lastBegin = std::find(calls.rbegin(), calls.rend(), "Device.BeginScene").base() - 1;
    EXPECT_LT(lastBegin, draw);
    EXPECT_LT(draw, present);
    EXPECT_TRUE(GetRenderLines().empty());
}

TEST_F(RenderFrameTest, SkipCounterSkipsThatManyFrames)
{
    GameEngine::SkipRenderFrames(3);
    GameEngine::SkipRenderFrames(1);  // raises only
    os::TakeCallLog();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(GameEngine::RenderFrame()) << i;
    EXPECT_EQ(Take(), Calls{});
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(GameEngine::GetSkipRenderFrames(), 0);
}

TEST_F(RenderFrameTest, SkipAskedDuringAFrameSuppressesItsPresentAndIsUsedUp)
{
    os::SetCallHook([](const std::string& call) {
        if (test::MethodNames({call})[0] == "Device.Clear")
            GameEngine::SkipRenderFrames(2);
    });
    os::TakeCallLog();
    EXPECT_FALSE(GameEngine::RenderFrame());
    os::SetCallHook(nullptr);
    EXPECT_EQ(Take(), (Calls{"Device.Clear", "Device.BeginScene", "Device.EndScene"}));
    EXPECT_EQ(GameEngine::GetSkipRenderFrames(), 0);
    EXPECT_TRUE(GameEngine::RenderFrame());
}

TEST_F(RenderFrameTest, RenderFromInsideARenderDrawsNothing)
{
    int nested = 0;
    bool nestedResult = true;
    os::SetCallHook([&](const std::string& call) {
        if (test::MethodNames({call})[0] == "Device.Clear") {
            ++nested;
            nestedResult = GameEngine::RenderFrame();
        }
    });
    os::TakeCallLog();
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(Take(), Join({{"Device.Clear"}, kFrameEnd}));
    // The guard is left: the next frame renders.
    os::SetCallHook(nullptr);
    EXPECT_TRUE(GameEngine::RenderFrame());
}

TEST_F(RenderFrameTest, ClassicPassesDrawEveryVisibleScene)
{
    SetPixelShaderMajor(2);
    Scene first, hidden, last;
    hidden.mbHidden = true;
    last.mbAfterEffectEnabled = true;  // not looked at by the classic passes
    Open(first);
    Open(hidden);
    Open(last);
    os::TakeCallLog();
    EXPECT_TRUE(GameEngine::RenderFrame());
    const Calls scene = {"Device.BeginScene", "Device.BeginEvent Scene::Render 1 6",
                         "Device.BeginEvent Scene::Render 0 0", "Device.EndScene", kViewport};
    EXPECT_EQ(Take(), Join({{"Device.Clear"}, scene, scene, kFrameEnd}));
    Scene::RemoveAllScenes();
}

struct PathCase {
    int capability;
    bool newSystem;
    int qualityPath;
    bool postEffects;
};

TEST_F(RenderFrameTest, PostEffectPassesOnlyWithShaderPath3Everywhere)
{
    const PathCase cases[] = {
        {3, true, 3, true}, {4, true, 3, true}, {2, true, 3, false}, {3, false, 3, false}, {3, true, 2, false},
    };
    Scene scene;
    scene.mbAfterEffectEnabled = true;
    Open(scene);
    for (const PathCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.capability << " " << c.newSystem << " " << c.qualityPath);
        SetPixelShaderMajor(c.capability);
        RenderDevice::SetNewRenderingSystem(c.newSystem);
        RenderSettings::Get().mCurShaderPath = c.qualityPath;
        os::TakeCallLog();
        GameEngine::RenderFrame();
        const Calls calls = Take();
        const bool drewIntoTarget6 = std::find(calls.begin(), calls.end(), "Device.GetRenderTarget") != calls.end();
        EXPECT_EQ(drewIntoTarget6, c.postEffects);
    }
    Scene::RemoveAllScenes();
}

TEST_F(RenderFrameTest, PostEffectPassOrder)
{
    Scene plain, effects, hidden;
    effects.mbAfterEffectEnabled = true;
    hidden.mbAfterEffectEnabled = true;
    hidden.mbHidden = true;
    Open(plain);
    Open(effects);
    Open(hidden);

    const Calls sceneStart = {"Device.BeginScene", "Device.BeginEvent Scene::Render 1 6",
                              "Device.BeginEvent Scene::Render 0 0"};
    const Calls plainScene = {"Device.BeginScene", "Device.BeginEvent Scene::Render 0 0", "Device.EndScene",
                              kViewport};

    // Nothing queued (the project registers no effects): the scene is drawn into the back buffer
    // and its glow picture into target 6, the device's target saved and restored around it.
    os::TakeCallLog();
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(Take(), Join({{"Device.Clear"}, sceneStart,
                            {"Device.GetRenderTarget", "Device.CreateTexture", "Device.SetRenderTarget",
                             "Device.Clear", "Device.SetRenderTarget", "Device.EndScene", kViewport},
                            plainScene, kFrameEnd}));

    // Multisampled with nothing queued, and letter-boxing on a 4:3 back buffer: the screen clear
    // covers the whole window and puts the viewport back, every scene opens with the picture's
    // viewport, no glow picture replaces the scene on the back buffer (no effect would read
    // it), and both bars are cleared to black between the post-effect scenes and the plain ones.
    os::HWND handle = GameEngine::GetGameWindow()->GetHandle();
    // A windowed device takes its back buffer (and the client area) from the window size.
    PropertySet::FromHandle(GameEngine::GetPrefs())->SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(640.0f, 480.0f));
    ASSERT_TRUE(RenderDevice::CreateDevice(handle));
    RenderSettings::Get().mAntiAliasingLevel = 2;
    RenderDevice::SetLetterBoxActive(true);
    os::TakeCallLog();
    EXPECT_TRUE(GameEngine::RenderFrame());
    const Calls wholeWindowClear = {"Device.GetViewport", kViewport, "Device.Clear", kViewport};
    const Calls bars = {kViewport, "Device.Clear", kViewport, "Device.Clear"};
    const Calls plainLetterBoxed = Join({{kViewport}, plainScene});
    EXPECT_EQ(Take(), Join({wholeWindowClear, {kViewport}, sceneStart,
                            {"Device.EndScene", kViewport},
                            bars, plainLetterBoxed, {kViewport}, kFrameEnd}));
    RenderSettings::Get().mAntiAliasingLevel = 0;
    RenderDevice::SetLetterBoxActive(false);
    Scene::RemoveAllScenes();
}

// The frame's steps through the chain with recording effects in place of the screen effects:
// the device targets, the scene passes and the effects' passes, in order.
TEST_F(RenderFrameTest, PostEffectFrameSteps)
{
    std::vector<std::string> effectLog;
    for (const char* name : test::kPostEffectNames)
        EnterEffect(new test::ChainEffect(String(name), effectLog), 0);
    DestroyPostEffects();
    ASSERT_TRUE(CreatePostEffects());
    CreateRenderTargets();
    Scene scene;
    scene.mbAfterEffectEnabled = true;
    Open(scene);

    auto steps = [] {
        Calls kept;
        for (const std::string& call : Take()) {
            const bool effect = call.rfind("Effect ", 0) == 0 &&
                                (call.find(" Begin") != std::string::npos || call.find(" End") != std::string::npos);
            const bool scenePass = call.rfind("Device.BeginEvent Scene::Render", 0) == 0;
            if (effect || scenePass || call == "Device.GetRenderTarget" || call == "Device.SetRenderTarget" ||
                call == "Device.StretchRect" || call == "Device.BeginScene" || call == "Device.EndScene")
                kept.push_back(call);
        }
        return kept;
    };
    const Calls glowTree = {"Effect FX_GaussianBlurX1 Begin", "Effect FX_GaussianBlurX1 End",
                            "Effect FX_GaussianBlurX2 Begin", "Effect FX_GaussianBlurX2 End",
                            "Effect FX_GaussianBlurX3 Begin", "Effect FX_GaussianBlurX3 End",
                            "Effect FX_GaussianBlurX4 Begin", "Effect FX_GaussianBlurX4 End",
                            "Effect FX_Glow Begin",           "Effect FX_Glow End"};
    Calls glowTreeTargets;
    for (size_t i = 0; i < 8; i += 2)
        glowTreeTargets = Join({glowTreeTargets, {glowTree[i], "Device.GetRenderTarget", "Device.SetRenderTarget",
                                                  glowTree[i + 1], "Device.SetRenderTarget"}});
    glowTreeTargets = Join({glowTreeTargets, {glowTree[8], glowTree[9]}});
    const Calls mainPasses = {"Device.BeginScene", "Device.BeginEvent Scene::Render 1 6",
                              "Device.BeginEvent Scene::Render 0 0"};
    const Calls glowPasses = {"Device.BeginEvent Scene::Render 1 3", "Device.BeginEvent Scene::Render 1 2"};

    // Into target 0, the glow picture into target 6, back to the back buffer, then the chain.
    os::TakeCallLog();
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(steps(), Join({{"Device.GetRenderTarget", "Device.SetRenderTarget"}, mainPasses,
                             {"Device.GetRenderTarget", "Device.SetRenderTarget"}, glowPasses,
                             {"Device.SetRenderTarget", "Device.EndScene", "Device.SetRenderTarget",
                              "Device.BeginScene"},
                             glowTreeTargets, {"Device.EndScene", "Device.BeginScene", "Device.EndScene"}}));

    // Multisampled: the scene and the glow picture are copied out of the back buffer.
    RenderSettings::Get().mAntiAliasingLevel = 2;
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(steps(), Join({mainPasses, {"Device.StretchRect"}, glowPasses,
                             {"Device.StretchRect", "Device.EndScene", "Device.BeginScene"}, glowTreeTargets,
                             {"Device.EndScene", "Device.BeginScene", "Device.EndScene"}}));

    // A dim amount: the selection pass and the dim-selection effect in place of glow.
    SetDimSelectionAmount(0.5f);
    EXPECT_TRUE(GameEngine::RenderFrame());
    EXPECT_EQ(steps(), Join({mainPasses, {"Device.StretchRect", "Device.BeginEvent Scene::Render 1 7"},
                             {"Device.StretchRect", "Device.EndScene", "Device.BeginScene"},
                             {"Effect FX_DimSelection Begin", "Effect FX_DimSelection End"},
                             {"Device.EndScene", "Device.BeginScene", "Device.EndScene"}}));

    for (RenderTargetTexture* texture : GetRenderTargetPool())
        EXPECT_EQ(texture->mbInUse, texture == GetRenderTarget(6)->mpOwnTexture);
    EXPECT_EQ(RenderDevice::GetRenderTargetStackDepth(), 0);
    EXPECT_EQ(RenderDevice::GetDepthStencilStackDepth(), 0);
    RenderSettings::Get().mAntiAliasingLevel = 0;
    SetDimSelectionAmount(0.0f);
    Scene::RemoveAllScenes();
    ReleaseRenderTargets();
    DestroyPostEffects();
}

TEST_F(RenderFrameTest, NothingIsDrawnWithoutAGameWindow)
{
    GameEngine::DestroyGameWindow();
    os::TakeCallLog();
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(Take(), Calls{});
}

} // namespace
