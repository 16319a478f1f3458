#pragma once
// The render device's module-level settings: what device creation decides and the other render
// code reads, with the initial values it starts from. One process-wide record; tests put it back
// with ResetForTests.
#include <cstdint>

#include "core/math/Color.h"
#include "core/math/Vector2.h"
#include "core/string/String.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/window/OsWindow.h"

namespace os::d3d {
class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DBaseTexture9;
class IDirect3DSurface9;
} // namespace os::d3d
class D3DShader;

struct RenderSettings {
    // The initial sizes, also taken in place of a size that has no int value (see CheckedSize).
    static constexpr Vector2 kDefaultWindowSize = Vector2(800.0f, 450.0f);
    static constexpr Vector2 kDefaultFullscreenSize = Vector2(1024.0f, 768.0f);
    // The size when both sides convert to ints (neither NaN, infinite nor beyond the int32 range),
    // else the fallback: a size read from the preferences or given by a script can be anything.
    static Vector2 CheckedSize(const Vector2& size, const Vector2& fallback);

    // Device creation.
    os::d3d::IDirect3D9* mpD3D = nullptr;           // created once; released at shutdown
    os::d3d::IDirect3DDevice9* mpDevice = nullptr;  // null until the first successful creation
    os::HWND mWindow = nullptr;                     // focus and device window
    bool mbWindowed = false;                        // the user's choice ("Windowed")
    Vector2 mWindowSize = kDefaultWindowSize;
    Vector2 mFullscreenSize = kDefaultFullscreenSize;
    bool mbLightmapsOnly = false;
    bool mbBaseTextureOnly = false;
    bool mbLowQualityRender = false;
    bool mbForcedLowQuality = false;
    bool mbNewRenderingSystem = true;
    int32_t mBackbufferWidth = 800;
    int32_t mBackbufferHeight = 450;
    bool mbSoftwareVertexProcessing = false;
    bool mbPixelShadersAvailable = false;
    int32_t mVertexShaderLevel = 0;
    int32_t mPixelShaderLevel = 0;
    bool mbNoHardwareVertexShaders = false;
    bool mbNewRenderingSystemSupported = false;
    int32_t mAntiAliasingLevel = 0;
    os::d3d::D3DTEXTUREOP mBumpOperation = os::d3d::D3DTOP_DISABLE;
    os::d3d::D3DFORMAT mBumpFormat = os::d3d::D3DFMT_X8R8G8B8;
    os::d3d::D3DTEXTUREFILTERTYPE mMinFilter = os::d3d::D3DTEXF_LINEAR;
    os::d3d::D3DTEXTUREFILTERTYPE mMagFilter = os::d3d::D3DTEXF_LINEAR;
    // The quality path: the current shader path (0 before the first choice) and quality level,
    // and whether the default was chosen (kept across resets, which apply the pair again).
    int32_t mCurShaderPath = 0;
    int32_t mCurQualityLevel = 0;
    bool mbQualityChosen = false;
    bool mbResetNeeded = false;
    bool mbDeviceReady = false;

    // Device state setters: what was bound through the render device (no reference held).
    os::d3d::IDirect3DBaseTexture9* mBoundTextures[16] = {};
    D3DShader* mpCurrentShader = nullptr;
    int32_t mCurrentVariant = 9999;
    bool mbMirrored = false;
    Color mClearColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    // What the device cannot answer: the blend mode last applied (-1 before any), the register
    // mirror of SetVertexShaderConstants and whether the named constants made it stale, and the
    // frame's draw and primitive counts.
    int32_t mBlendMode = -1;
    float mVertexConstantMirror[256][4] = {};
    bool mbVertexConstantMirrorStale = false;
    int32_t mFrameDraws = 0;
    int32_t mFramePrimitives = 0;

    // Whether light selection measures point lights against their range and minimum distance
    // ("RenderUseLightsRadiusForDistances") rather than by plain distance.
    bool mbUseLightsRadiusForDistances = false;

    // Whether the render frame draws at all; while false it returns at once.
    bool mbRenderingEnabled = true;

    // Frame brackets.
    bool mbLetterBox = false;
    bool mbInsideScene = false;

    // Present, loss and reset.
    bool mbPresentable = true;
    String mPendingScreenshot;

    // Inline: every state setter of a draw reads it.
    static RenderSettings& Get()
    {
        static RenderSettings settings;
        return settings;
    }
    // Tests: back to the initial values. Device objects are not released here.
    static void ResetForTests();
};
