#pragma once
// What the scene code needs of the application above it: the game and frame time, whether the
// game window exists and is active, its client rectangle, the cursor's client position and whether
// the mouse left the window, the render frame, and the reset of the script collector statistics
// (the first step of opening a scene). The engine fills the table when it starts; tests set the
// entries they need. An entry left null gives the default written beside it, so the scene code
// works on its own.
#include <cstdint>

#include "meta/Rect.h"

struct SceneServices {
    // The engine's game time in seconds, advanced once per frame by the scaled frame time.
    // Default: 0.
    float (*mpGetGameTime)() = nullptr;
    // The time step of the current frame in seconds. Default: 0.
    float (*mpGetFrameTime)() = nullptr;
    // Whether the game window exists. Default: false.
    bool (*mpGameWindowExists)() = nullptr;
    // Whether the game window is the active window. Default: false.
    bool (*mpIsGameWindowActive)() = nullptr;
    // The game window's client rectangle (left and top 0); false without a window, out unchanged.
    // Default: false.
    bool (*mpGetClientRect)(Rect* out) = nullptr;
    // The cursor in client pixels of the game window. Default: (-1, -1).
    void (*mpGetCursorClientPos)(int32_t* x, int32_t* y) = nullptr;
    // The window's flag that a mouse move clears and the mouse leaving the client area sets.
    // Default: true.
    bool (*mpIsMouseOutside)() = nullptr;
    // Zeroes the script collector's count and averages. Default: nothing.
    void (*mpResetScriptGCStats)() = nullptr;
    // Raises the number of frames the main loop skips drawing to at least the count. Default:
    // nothing.
    void (*mpRaiseRenderDelay)(int atLeast) = nullptr;
    // Draws one frame at once, as the main loop does each frame. Default: nothing.
    void (*mpRenderFrame)() = nullptr;

    // The entries read with their defaults.
    float GetGameTime() const { return mpGetGameTime ? mpGetGameTime() : 0.0f; }
    float GetFrameTime() const { return mpGetFrameTime ? mpGetFrameTime() : 0.0f; }
    bool GameWindowExists() const { return mpGameWindowExists && mpGameWindowExists(); }
    bool IsGameWindowActive() const { return mpIsGameWindowActive && mpIsGameWindowActive(); }
    bool GetClientRect(Rect* out) const { return mpGetClientRect && mpGetClientRect(out); }
    void GetCursorClientPos(int32_t* x, int32_t* y) const;
    bool IsMouseOutside() const { return !mpIsMouseOutside || mpIsMouseOutside(); }
    void ResetScriptGCStats() const
    {
        if (mpResetScriptGCStats)
            mpResetScriptGCStats();
    }
    void RenderFrame() const
    {
        if (mpRenderFrame)
            mpRenderFrame();
    }
    void RaiseRenderDelay(int atLeast) const
    {
        if (mpRaiseRenderDelay)
            mpRaiseRenderDelay(atLeast);
    }
};

SceneServices& GetSceneServices();
