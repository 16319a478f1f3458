#pragma once
// The render device: the one 3D device of the game window and the steps a frame asks of it.
// It holds no render objects yet: a frame clears, begins and ends scenes and presents, and the
// passes that would draw objects draw nothing. Its display state (windowed or full screen,
// letter-boxing, where post effects are drawn, the shader path of the hardware and of the
// current quality level) is what the render frame chooses its passes by.
#include <cstdint>

#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "meta/Rect.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/window/OsWindow.h"

class Camera;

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

    // Transforms. Every transform reaches the device through SetTransform, which keeps world,
    // view and projection as last set (all zero before the first); other transform states are
    // passed on and not kept. The kept world matrix is what the material parameters hand to
    // shaders as the current world matrix. Without a device the matrices are kept and no call
    // is made.
    static void SetTransform(os::d3d::D3DTRANSFORMSTATETYPE state, const os::d3d::D3DMATRIX& matrix);
    static const os::d3dx::D3DXMATRIX& GetWorldMatrix();
    static const os::d3dx::D3DXMATRIX& GetViewMatrix();
    static const os::d3dx::D3DXMATRIX& GetProjectionMatrix();
    // WORLD = scale x rotation x translation.
    static void SetWorldTransform(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    // WORLD = scaling(sx, sy, sz) x the matrix with rows (xAxis, 0), (yAxis, 0), (zAxis, 0),
    // (position, 1): the scale applies to the axes, not to the position.
    static void SetWorldTransformFromAxes(const Vector3& position, const Vector3& xAxis, const Vector3& yAxis,
                                          const Vector3& zAxis, float sx, float sy, float sz);
    // VIEW from the world pose of the camera agent's node (looking along its +Z, +Y up) and
    // PROJECTION from the camera's field of view and clip distances: 16:9 while letter-boxed,
    // else the client rectangle's aspect. Null, or a camera without an agent node, does
    // nothing; a client rectangle without height keeps the previous projection.
    static void SetCameraTransforms(Camera* camera);
    // The eye position of the last camera set.
    static const Vector3& GetCameraPosition();
};

// out = scaling x rotation x translation (row vectors); answers out.
os::d3dx::D3DXMATRIX* MatrixTransformation(os::d3dx::D3DXMATRIX* out, const Vector3& translation,
                                           const Quaternion& rotation, const Vector3& scaling);

// Shows the splash textures one after another; the game data names none yet.
void ShowSplashScreens();
// Draws the engine's cursor over the frame; no cursor texture exists yet, so nothing is drawn.
void DrawCursor();
