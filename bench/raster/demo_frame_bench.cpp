// A 640 x 480 frame of the bundled demo's scene drawn by the software rasteriser, as the game
// draws it: the screen cleared, then the scene's passes, on the plain road (the classic shaders)
// and on the full-feature road (effects, shader path 3) through the post-effect chain with glow
// and depth of field. The scene's files are the demo's own (qv_demo_scene_files), written into a
// temporary game-data folder; the engine's device is started on its effect set there, the
// rasteriser installed as its draw sink and the scene opened once. Only the frame is timed (draw
// and rasterise). Each reports its frames per second; bench/floors.py holds each frame's CPU time
// to a limit and runs each row in a process of its own, since the device and the open scene stay
// for the whole process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../render/EngineStart.h"
#include "DemoSceneFiles.h"
#include "DemoScenePlacement.h"
#include "app/GameEngine.h"
#include "core/math/Color.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DSinks.h"
#include "platform/raster/Raster.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/PostEffectMask.h"
#include "render/effects/PostEffects.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// The engine's device on a 640 x 480 window, its whole effect set and the demo scene's files in
// a temporary folder, the rasteriser drawing into the back buffer and "demo.scene" open. Made
// once and kept for the process.
class DemoFrame {
public:
    // Null with the reason when the device did not start or the scene did not open.
    static DemoFrame* Get(std::string& reason)
    {
        static DemoFrame* sFrame = new DemoFrame;
        reason = sFrame->mReason;
        return sFrame->mReason.empty() ? sFrame : nullptr;
    }

    // Chooses the road the next frames take: the effects on shader path 3, or the classic shaders.
    // False when the effect road does not run on path 3.
    bool UseRoad(bool effects)
    {
        RenderDevice::SetNewRenderingSystem(effects);
        int path = 0, level = 0;
        RenderDevice::GetCurQualityLevel(path, level);
        return !effects || (RenderDevice::IsNewRenderingSystem() && path == 3);
    }

    // The scene drawn through the post-effect chain (the demo's scene file leaves it out of the
    // chain), glow allowed and depth of field on the scene's camera: the chain draws both.
    bool AllowGlowAndDepthOfField()
    {
        Camera* camera = mpScene->GetCamera();
        if (!camera)
            return false;
        mpScene->SetAfterEffectEnabled(true);
        camera->mbDOFEnabled = true;
        PostEffectMask() = kPostEffectGlow | kPostEffectDepthOfField;
        SetDimSelectionAmount(0.0f);
        return true;
    }

    // One frame as the game draws it, without its present: the screen cleared, then the scene's
    // passes on the chosen road.
    void Draw()
    {
        ++Frame();
        RenderDevice::ClearScreen();
        GameEngine::RenderScenes();
    }

    const os::raster::Rasteriser& Raster() const { return mRaster; }

private:
    static int32_t& Frame()
    {
        static int32_t sFrameNumber = 10;
        return sFrameNumber;
    }

    DemoFrame()
    {
        mpFiles = std::make_unique<test::TempFileSystem>();
        mReason = bench::StartEngineDevice("demo frame", kWidth, kHeight, [] { return Frame(); }, *mpFiles, mWindow);
        if (!mReason.empty())
            return;
        RenderSettings::Get().mClearColor = Color(0.1f, 0.12f, 0.16f, 0.0f);
        os::d3d::SetDrawSink(&mRaster);

        // The textures are made on the device just started.
        std::vector<demo_scene::DemoFile> files;
        if (!demo_scene::MakeDemoSceneFiles(files, mReason)) {
            mReason = "the demo scene's files: " + mReason;
            return;
        }
        for (const demo_scene::DemoFile& file : files)
            mpFiles->WriteFile(file.mName, file.mBytes);
        RegisterAgentModuleProps();
        mhScene = Handle<Scene>(String("demo.scene"));
        mpScene = mhScene.GetPtr();
        if (!mpScene) {
            mReason = "\"demo.scene\" did not load";
            return;
        }
        mpScene->Activate();
        // The title's text, which the demo's script sets as the scene opens: its two lines.
        Ptr<Agent> title = Agent::FindAgent(String(demo_scene::kTitleAgent));
        PropertySet* titleProps = title ? PropertySet::FromHandle(title->mhProps) : nullptr;
        if (!titleProps) {
            mReason = "\"demo.scene\" has no title agent";
            return;
        }
        titleProps->SetKeyValue<String>(Symbol("Text String"), String("The demo scene\nWalker at 0.0 of 10"));
        PropertySet::ProcessPendingChanges();
        Camera::UpdateAllProjections();
        if (!mpScene->GetCamera())
            mReason = "\"demo.scene\" has no camera";
    }

    std::string mReason;
    os::HWND mWindow = nullptr;
    std::unique_ptr<test::TempFileSystem> mpFiles;
    os::raster::Rasteriser mRaster;
    Handle<Scene> mhScene;
    Scene* mpScene = nullptr;
};

// Times frames on one road; a warm-up frame first loads what the frame draws (meshes, textures,
// effects, targets) outside the timing.
void DemoFrames(benchmark::State& state, bool effects)
{
    std::string reason;
    DemoFrame* frame = DemoFrame::Get(reason);
    if (!frame) {
        state.SkipWithError(reason.c_str());
        return;
    }
    if (!frame->UseRoad(effects)) {
        state.SkipWithError("the effect road does not run on shader path 3");
        return;
    }
    if (effects && !frame->AllowGlowAndDepthOfField()) {
        state.SkipWithError("the scene has no camera");
        return;
    }
    frame->Draw();
    const uint64_t pixelsBefore = frame->Raster().PixelsWritten();
    frame->Draw();
    if (frame->Raster().PixelsWritten() == pixelsBefore) {
        state.SkipWithError("the frame wrote no pixel");
        return;
    }
    for (auto _ : state)
        frame->Draw();
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    RenderDevice::ResetFrameStatistics();
}

// The plain road: the classic shaders.
void BM_DemoFramePlainRoad(benchmark::State& state) { DemoFrames(state, false); }
BENCHMARK(BM_DemoFramePlainRoad)->Unit(benchmark::kMillisecond);

// The full-feature road: effects on shader path 3, the chain drawing glow and depth of field.
void BM_DemoFrameEffectRoadGlowAndDepthOfField(benchmark::State& state) { DemoFrames(state, true); }
BENCHMARK(BM_DemoFrameEffectRoadGlowAndDepthOfField)->Unit(benchmark::kMillisecond);

} // namespace
