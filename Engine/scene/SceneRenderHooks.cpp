/*
 * Forwards render-delay requests through one shared table, built on first use whatever the static
 * initialisation order.
 */
#include "scene/SceneRenderHooks.h"

SceneRenderHooks& GetSceneRenderHooks()
{
    static SceneRenderHooks hooks;
    return hooks;
}

namespace SceneRenderHook {
void RaiseRenderDelay(int atLeast)
{
    if (auto raise = GetSceneRenderHooks().mpRaiseRenderDelay)
        raise(atLeast);
}
} // namespace SceneRenderHook
