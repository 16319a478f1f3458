// The render frame and its two ways of drawing the open scenes: the classic passes, and the
// passes through the post-effect chain when the hardware, the rendering system and the quality
// level all use shader path 3.
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/RenderFrameState.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/effects/PostEffects.h"
#include "render/effects/RenderTargets.h"
#include "render/objects/ScenePostEffects.h"
#include "scene/Scene.h"

namespace {
bool UsesPostEffects()
{
    int path = 0, level = 0;
    RenderDevice::GetCurQualityLevel(path, level);
    return RenderDevice::GetShaderPathCapability() >= 3 && RenderDevice::IsNewRenderingSystem() && path == 3;
}

// The scene's glow passes, or its dim-selection pass, into target 6, cleared first to the scene's
// glow clear colour. Multisampled, the back buffer serves: the scene's picture is copied into
// target 0 first and the glow picture into target 6 after.
void RenderGlowPicture(Scene* scene, bool multisampled)
{
    if (multisampled) {
        CopyBackBufferToRenderTarget(0);
        RenderDevice::ClearTarget(false, scene->mGlowClearColor);
    } else {
        RenderDevice::PushRenderTarget();
        SelectRenderTarget(6, nullptr, false, false, scene->mGlowClearColor);
    }
    const bool dimSelection = IsPostEffectEnabled(kPostEffectDimSelection);
    if (!dimSelection && IsPostEffectEnabled(kPostEffectGlow)) {
        scene->Render(true, 3);
        scene->Render(true, 2);
    }
    if (dimSelection)
        scene->Render(true, 7);
    MarkRenderTargetValid(6);
    if (multisampled)
        CopyBackBufferToRenderTarget(6);
    else
        RenderDevice::PopRenderTarget();
}

// Closes a scene's drawing and readies the viewport for the next scene.
void EndSceneDrawing()
{
    RenderDevice::EndPass();
    RenderDevice::EndScene();
    RenderDevice::ResetViewport();
}
} // namespace

bool GameEngine::RenderFrame()
{
    // Rendering switched off draws nothing and leaves the skip counter as it is.
    if (!RenderSettings::Get().mbRenderingEnabled)
        return false;
    RenderFrameState& s = GetRenderFrameState();
    if (s.mSkipFrames > 0) {
        --s.mSkipFrames;
        return false;
    }
    if (++s.mRenderDepth != 1) {
        --s.mRenderDepth;
        return false;
    }

    bool presented = false;
    if (GameWindow* window = GameWindow::GetCurrent()) {
        RenderDevice::ClearScreen();
        ObjCacheMgr::UpdateLoadingCallback();
        RenderScenes();
        if (RenderDevice::BeginScene()) {
            // Lines queued while the scenes drew and not drawn as ribbons.
            DrawLineList();
            window->DrawMessageMapOverlay();
            RenderDevice::EndScene();
        }
        if (s.mSkipFrames == 0) {
            RenderDevice::Present();
            window->EndMessageMapFrame();
            presented = true;
        }
    }

    --s.mRenderDepth;
    // A skip asked for during this frame suppressed its present and is used up.
    s.mSkipFrames = 0;
    return presented;
}

void GameEngine::RenderScenes()
{
    if (UsesPostEffects())
        RenderScenesWithPostEffects();
    else
        RenderScenesClassic();
}

bool GameEngine::RenderScenesClassic()
{
    if (GameWindow* window = GameWindow::GetCurrent())
        window->BeginMessageMapFrame();
    for (Scene* scene : Scene::GetSceneList().Walk()) {
        if (scene->mbHidden || !RenderDevice::BeginScene())
            continue;
        scene->Render(true, 6);
        scene->Render(false, 0);
        EndSceneDrawing();
    }
    return true;
}

void GameEngine::RenderScenesWithPostEffects()
{
    LinkedList<Scene>& scenes = Scene::GetSceneList();
    for (Scene* scene : scenes.Walk()) {
        if (!scene->mbHidden && scene->mbAfterEffectEnabled)
            UpdatePostEffects(scene);
    }

    const bool queued = !IsPostEffectQueueEmpty();
    // A multisampled back buffer cannot be replaced by a texture target: the scenes draw into it
    // and are copied out.
    const bool multisampled = RenderSettings::Get().mAntiAliasingLevel > 0;
    if (queued) {
        ResetRenderTargets(true, multisampled);
        BuildPostEffectInstances();
    }
    if (GameWindow* window = GameWindow::GetCurrent())
        window->BeginMessageMapFrame();

    bool drewScene = false;
    for (Scene* scene : scenes.Walk()) {
        if (scene->mbHidden || !scene->mbAfterEffectEnabled || !RenderDevice::BeginScene())
            continue;
        drewScene = true;
        scene->Render(true, 6);
        scene->Render(false, 0);
        // With nothing queued the multisampled road would leave the glow picture on the screen in
        // place of the scene: no effect reads it this frame.
        if (!multisampled || queued)
            RenderGlowPicture(scene, multisampled);
        EndSceneDrawing();
    }

    if (queued) {
        FinishSceneTarget(true, multisampled);
        if (drewScene && RenderDevice::BeginScene()) {
            const int count = GetPostEffectInstanceCount();
            for (int i = 0; i < count; ++i) {
                DrawPostEffect(i, i == count - 1);
                AdvanceSceneTarget();
            }
            RenderDevice::EndScene();
        }
        EndRenderTargets();
        EndPostEffects();
    }

    RenderDevice::ClearLetterBoxBars();

    for (Scene* scene : scenes.Walk()) {
        if (scene->mbHidden || scene->mbAfterEffectEnabled || !RenderDevice::BeginScene())
            continue;
        scene->Render(false, 0);
        EndSceneDrawing();
    }
}

void GameEngine::SkipRenderFrames(int32_t frames)
{
    RenderFrameState& s = GetRenderFrameState();
    if (s.mSkipFrames < frames)
        s.mSkipFrames = frames;
}

int32_t GameEngine::GetSkipRenderFrames() { return GetRenderFrameState().mSkipFrames; }
