#pragma once
// The render device: the one 3D device of the game window and the steps a frame asks of it.
// It holds no render objects yet: a frame clears, begins and ends scenes and presents, and the
// passes that would draw objects draw nothing. Its display state (windowed or full screen,
// letter-boxing, where post effects are drawn, the shader path of the hardware and of the
// current quality level) is what the render frame chooses its passes by.
#include <cstdint>

#include "core/math/Vector2.h"
#include "meta/Rect.h"
#include "platform/window/OsWindow.h"

class RenderDevice {
public:
    struct QualityLevel {
        int32_t mShaderPath = 3;
    };

    // Creates the device for the window, or resets it when it exists; false when no device can
    // be had. The device-created mark is cleared while it works and set once the device exists.
    static bool CreateDevice(os::HWND window);
    static bool IsDeviceCreated();
    // Called by CreateDevice once a windowed device exists: the game window goes back to its
    // stored position. Installed by the application.
    static void SetWindowedDeviceHook(void (*hook)());

    // Display state.
    static bool IsWindowed();
    static bool IsLetterBoxActive();
    static bool IsPostEffectsIntoBackBuffer();
    static int GetShaderPathCapability();
    static bool IsNewRenderingSystem();
    static const QualityLevel& GetCurQualityLevel();
    static Rect GetViewportRect();

    // The settings that choose the rendering path (the quality settings set them).
    static void SetNewRenderingSystem(bool on);
    static void SetCurQualityLevel(const QualityLevel& level);
    static void SetLetterBoxActive(bool on);
    static void SetPostEffectsIntoBackBuffer(bool on);

    // Frame steps.
    static void ClearScreen();
    static bool BeginScene();
    static void EndScene();
    static void Present();
    static void PushRenderTarget();
    static void PopRenderTarget();
    static void EndPass();
    static void ResetViewport();
    static void DrawLetterBoxBars();
    static void ResetFrameStatistics();
    // Named markers around a group of draws, for frame debugging tools.
    static void BeginEvent(const char* name);
    static void EndEvent();

    // Switches between windowed and full-screen display, stores the new state in the preference
    // "Windowed" and resets the device. SetWindowed switches only when the mode differs.
    static void ToggleFullScreen();
    static void SetWindowed(bool windowed);
    // Stores the window's client size in the preference "Window Size" and resets the device.
    static void SetScreenSize(const Vector2& size);

    // Drops the device's static resource handles (every shutdown); Shutdown releases the device
    // completely (final shutdown only).
    static void ReleaseStaticResources();
    static void Shutdown();

    // Draw statistics of the current frame.
    static int32_t GetFrameDrawCount();
};

// Shows the splash textures one after another; the game data names none yet.
void ShowSplashScreens();
// Draws the engine's cursor over the frame; no cursor texture exists yet, so nothing is drawn.
void DrawCursor();
