#pragma once
// What the scene's drawing needs of the application: the render-skip count lives with the render
// frame in app, which fills this table at start-up. An entry left null does nothing, so scenes work
// on their own (and in tests) without the application.
struct SceneRenderHooks {
    // Raises the number of frames the main loop skips drawing to at least the given count.
    void (*mpRaiseRenderDelay)(int atLeast) = nullptr;
};

SceneRenderHooks& GetSceneRenderHooks();

namespace SceneRenderHook {
void RaiseRenderDelay(int atLeast);
} // namespace SceneRenderHook
