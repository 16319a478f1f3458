// The scenes raise the render-skip count of the render frame through their hook table; filled
// before main, so every program and test that links the engine has it.
#include "app/GameEngine.h"
#include "scene/SceneRenderHooks.h"

namespace {
const bool kSceneRenderHooksInstalled = [] {
    GetSceneRenderHooks().mpRaiseRenderDelay = [](int atLeast) { GameEngine::SkipRenderFrames(atLeast); };
    return true;
}();
} // namespace
