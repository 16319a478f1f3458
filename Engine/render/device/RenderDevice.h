#pragma once
// The render device: the one 3D device of the game window and the steps a frame asks of it.
// It holds no render objects yet: a frame clears, begins and ends scenes and presents, and the
// passes that would draw objects draw nothing. Its display state (windowed or full screen,
// letter-boxing, where post effects are drawn, the shader path of the hardware and of the
// current quality level) is what the render frame chooses its passes by.
#include <cstdint>

#include "core/container/DCArray.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "meta/Rect.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/window/OsWindow.h"

namespace os::d3d {
class IDirect3DBaseTexture9;
class IDirect3DSurface9;
}
class D3DShader;
class K5IndexBuffer;
class K5Texture;
class K5VertexBuffer;

class Camera;
template <class T>
class Handle;

class RenderDevice {
public:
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
    static int GetShaderPathCapability();
    static bool IsNewRenderingSystem();
    // The current shader path (1-3; 0 before the first choice) and quality level (0 full,
    // 1 medium, 2 slow).
    static void GetCurQualityLevel(int& path, int& level);
    // Letter-boxed: the device's viewport (right = X + Width, bottom = Y + Height); otherwise, or
    // before a device exists, the game window's client rectangle (empty without a window).
    static Rect GetViewportRect();

    // The settings that choose the rendering path (the quality settings set them).
    static void SetNewRenderingSystem(bool on);
    // The quality path (EffectQuality.cpp, with the effects it asks): whether the full-feature
    // mesh effect validates the technique of (path, level); and making (path, level) current,
    // falling back from path 3 to 2 to 1 while the technique does not validate, then giving every
    // mesh effect its technique. False when the new rendering system cannot run, when no path
    // validates, or when an effect refuses the technique.
    static bool IsQualityLevelAvailable(int path, int level);
    static bool SetCurQualityLevel(int path, int level);
    static void SetLetterBoxActive(bool on);

    // Frame steps.
    static void ClearScreen();
    // False, doing nothing, without a device or while a scene is open; letter-boxed, the scene
    // is drawn into the 16:9 viewport. EndScene closes the scene's mark first and answers the
    // device's result (0 without a device).
    static bool BeginScene();
    static os::d3d::HRESULT EndScene();
    static void Present();
    static void PushRenderTarget();
    static void PopRenderTarget();
    static void EndPass();
    // The whole back buffer again after a scene (SetFullViewport).
    static void ResetViewport();
    // Clears the bars above and below the letter-boxed picture to black (both or none).
    static void ClearLetterBoxBars();
    static void ResetFrameStatistics();
    // Named markers around a group of draws, for frame debugging tools.
    static void BeginEvent(const char* name);
    static void EndEvent();

    // Window mode, sizes and anti-aliasing (RenderDeviceWindowMode.cpp). None touches the
    // device: each stores the value, writes it into the preferences when they are loaded and
    // marks a reset, which the next Present carries out. SetWindowed switches only when the
    // mode differs, so several changes in a frame give one reset.
    static void ToggleFullscreen();
    static void SetWindowed(bool windowed);
    static void SetScreenSize(const Vector2& size);
    static void SetFullscreenSize(const Vector2& size);
    // Below -1 becomes -1 (automatic).
    static void SetAntiAliasingQuality(int quality);
    static bool IsResetNeeded();

    // Drops the device's static resource handles (every shutdown); Shutdown releases the device
    // completely (final shutdown only) and answers true.
    static void ReleaseStaticResources();
    static bool Shutdown();
    // The next Present writes the back buffer to this file instead of presenting.
    static void RequestScreenshot(const String& fileName);
    // Saves the back buffer (without alpha) as bmp, png, jpg, tga or dds by the name's extension,
    // compared with its case; no extension appends ".bmp". A relative name is written in the
    // game-data folder, an absolute one only inside the allowed folders; a name climbing out
    // with ".." is refused. True when the file was written (RenderScreenshot.cpp).
    static bool WriteScreenshot(const String& fileName);

    // Draw statistics of the current frame.
    static int32_t GetFrameDrawCount();

    // Device state setters. Each does nothing while no device exists.
    enum BlendMode {
        kBlendNormal = 0,
        kBlendAlpha = 1,
        kBlendAlphaAlphaTest = 2,
        kBlendAlphaTest = 3,
        kBlendInvAlphaTest = 4,
        kBlendAdd = 5,
        kBlendMultiply = 6,
        kBlendInvMultiply = 7,
        kBlendAlphaAdd = 8,
        kBlendAlphaSubtract = 9,
    };
    struct BlendModeName {
        const char* mpName;
        int32_t mValue;
    };
    static constexpr int kBlendModeCount = 10;
    // The value names of BlendMode, in value order, for the type description of a member that
    // holds one.
    static const BlendModeName* GetBlendModeNames();

    // Forwarded to the device unchanged.
    static void SetRenderState(os::d3d::D3DRENDERSTATETYPE state, os::d3d::DWORD value);
    static void SetSamplerState(os::d3d::DWORD sampler, os::d3d::D3DSAMPLERSTATETYPE type, os::d3d::DWORD value);
    static void SetTextureStageState(os::d3d::DWORD stage, os::d3d::D3DTEXTURESTAGESTATETYPE type,
                                     os::d3d::DWORD value);
    static void SetFVF(os::d3d::DWORD fvf);

    // Blending, depth and culling. A mode, function or kind outside its table changes nothing
    // (the depth function sets 0).
    static void SetBlendMode(int mode);
    // The mode SetBlendMode last applied; -1 before any.
    static int GetBlendMode();
    static void SetDepthFunction(int function);
    static void SetCullMode(int kind);
    static void SetMirrored(bool mirrored);
    static bool IsMirrored();

    // Textures of stages 0-15; other stages are ignored. A texture without a device texture, or
    // none, binds the default texture (null while it does not exist).
    static void SetTexture(int stage, K5Texture* texture);
    static void SetD3DTexture(int stage, os::d3d::IDirect3DBaseTexture9* texture);
    // Calls the device only when the stage's recorded texture is not null.
    static void UnbindTexture(int stage);
    static void UnbindAllTextures();
    // The toon ramp of 2, 3, 5, 6 or 7 levels; any other count gives the 4-level ramp.
    static K5Texture* GetToonTexture(int levels);

    // Geometry.
    static void SetStreamSource(int stream, K5VertexBuffer* buffer);
    static void SetIndices(K5IndexBuffer* buffer);
    // Base vertex index 0; counts the draw and its primitives for the frame statistics.
    static void DrawIndexedPrimitive(os::d3d::D3DPRIMITIVETYPE type, int minVertexIndex, int numVertices,
                                     int startIndex, int primitiveCount);
    static int32_t GetFramePrimitiveCount();

    // Vertex shaders. The one-argument form always calls the device and records variant 0; the
    // two-argument form skips a repeat of the variant bound last.
    static void SetVertexShader(D3DShader* shader);
    static void SetVertexShader(D3DShader* shader, int variant);
    // One device call per register, from `startRegister`; count 0 or less does nothing.
    static void SetVertexShaderConstants(int startRegister, const float* data, int count);
    // The 256 float4 registers as last uploaded through SetVertexShaderConstants. The named
    // constants of D3DShader mark it stale; the next upload then refills it with the bits
    // 0x3F7FF972 before writing its registers.
    static const float (&GetVertexShaderConstantMirror())[256][4];
    static void MarkVertexShaderConstantsStale();

    // Empties the recorded bindings after a device creation or reset.
    static void ResetStateCache();

    // Preference callbacks: each stores the key's new value.
    static void SetBackgroundColor(const Color& color);
    static void SetLightmapsOnly(bool on);
    static void SetBaseTextureOnly(bool on);
    static void SetLowQualityRender(bool on);

    // Frames, viewports, letter-boxing, clears and render-target copies (RenderDeviceFrame.cpp).
    // Each does nothing without a device. Letter-boxing puts a 16:9 picture in the middle of the
    // back buffer: ComputeLetterBox gives its viewport, the bar functions the rows above and
    // below it (false when a bar would be under 2 rows, or the back buffer is wider than 16:9).
    static void GetBackBufferSize(int* width, int* height);
    static void SetFullViewport();
    static void ComputeLetterBox(int width, unsigned height, int* x, int* y, int* boxWidth, unsigned* boxHeight);
    static bool GetLetterBoxTopBar(int width, unsigned height, int* x, int* y, int* barWidth, int* barHeight);
    static bool GetLetterBoxBottomBar(int width, unsigned height, int* x, int* y, int* barWidth, int* barHeight);
    // Depth only, to Z 1.0; while letter-boxed over the whole window, as ClearScreen.
    static void ClearDepth();
    // The current viewport's colour, to the clear colour or the given one.
    static void ClearTarget(bool useClearColour, const Color& colour);
    // A colour as a clear packs it: red, green and blue bytes of trunc(channel x 255), alpha 0.
    static os::d3d::D3DCOLOR PackClearColour(const Color& colour);
    // Makes level 0 of the texture render target `index`; optionally drops the depth-stencil
    // surface and clears the target to the colour with Z 0. Answers 0, or -1 (nothing done)
    // for a texture without a GPU texture.
    static int SetRenderTargetTexture(K5Texture* texture, bool dropDepthStencil, bool clear, const Color& colour,
                                      int index);
    // Copies the whole back buffer into level 0 of the texture (stretched, no filtering).
    static void CopyBackBufferToTexture(K5Texture* texture);
    // Back buffer 0 of swap chain 0 with a reference the caller releases; null without a device.
    static os::d3d::IDirect3DSurface9* GetBackBufferSurface();

    // Display modes of the default adapter and the window's styles (RenderDeviceModes.cpp).
    // Mode questions need the Direct3D object, styles the game window; without them they answer
    // false or change nothing.
    static bool IsDisplayModeSupported(int width, int height);
    // Appends each mode size once (the list is not emptied first).
    static void GetDisplayResolutions(DCArray<Vector2>& list);
    // Replaces the size by the nearest mode size: the width first, the height breaks ties.
    static void FindNearestDisplayResolution(float* width, float* height);
    static void SetWindowedStyle();
    static void SetFullscreenStyle();
    static void EvictManagedResources();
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
    // VIEW and PROJECTION from the camera's own view and projection matrices (Camera), and the
    // eye at the camera's view position. Null, or a camera without an agent node, does nothing;
    // while the camera has no projection for the screen as it is (a minimised window) the
    // previous projection stays.
    static void SetCameraTransforms(Camera* camera);
    // The eye position of the last camera set.
    static const Vector3& GetCameraPosition();

    // Device creation (RenderDeviceCreate.cpp). CheckShaderVersions sets the vertex- and
    // pixel-shader levels from the caps and answers whether the effect-based renderer can run
    // (pixel shaders 1.4 or better); GetAntiAliasingQuality answers the preferred quality with
    // the automatic value -1 resolved from the caps when the hardware processes vertices.
    static bool CheckShaderVersions(const os::d3d::D3DCAPS9& caps);
    static int32_t GetAntiAliasingQuality(os::d3d::D3DCAPS9 caps);
    // The text an adapter description holds when it is a frame profiler's driver, which is then
    // taken with the reference device type (the only way such a driver works). Empty: none.
    static String& ProfilingAdapterMarker();
    static void (*GetWindowedDeviceHook())();
    // The device-created mark that IsDeviceCreated answers.
    static void MarkDeviceCreated(bool created);
    // The textures and buffers every frame may use; made after each creation or reset.
    static void InitStaticResources();
    // Tests: the preference callbacks count as never registered.
    static void ResetCreateStateForTests();

    // Render-target stacks, full-screen passes and single constants (RenderDeviceTargets.cpp).
    // A push keeps the reference the device's getter gave; a pop makes the surface current again
    // and releases it. Popping an empty stack does nothing.
    static void PushDepthStencil();
    static void PopDepthStencil();
    // With a game window: saves the cull mode, sets the states of a full-screen pass and draws
    // the static unit quad as a fan; the caller's shaders map it onto the target.
    static void PushPostEffectStates();
    // Puts the scene states back: the saved cull mode through SetCullMode (so a mirrored scene
    // gets it swapped), depth test and writes on with LESSEQUAL, and no device shaders (the
    // recorded current shader is left as it was).
    static void PopPostEffectStates();
    // One float4 register: (v, w), or the four values.
    static void SetVertexShaderConstant(int reg, const Vector3& v, float w);
    static void SetVertexShaderConstant(int reg, const os::d3dx::D3DXVECTOR4& v);
    static int GetRenderTargetStackDepth();
    static int GetDepthStencilStackDepth();

    // The cursor's look value by value (RenderCursor.cpp); a cursor property set applied later
    // overwrites the values its keys hold and always replaces the texture. No device needed.
    static void SetCursorOffset(float x, float y);
    static void SetCursorSize(float size);
    static void SetCursorColor(const Color& colour);
    // The cursor keeps the texture's entry locked while it holds it.
    static void SetCursorTexture(Handle<K5Texture> texture);
    static Handle<K5Texture> GetCursorTexture();
};

// out = scaling x rotation x translation (row vectors); answers out.
os::d3dx::D3DXMATRIX* MatrixTransformation(os::d3dx::D3DXMATRIX* out, const Vector3& translation,
                                           const Quaternion& rotation, const Vector3& scaling);

// A named step of device creation whose objects other parts of the renderer own: empties and unlocks the default and current cursor sets and the cursor texture, and forgets the
// hovered agent through the rollover's hook (RenderCursor.cpp).
void ReleaseCursorHandles();

// Hides the system cursor, then shows each "qvg_splash*.*" texture of the game data in name
// order over the client area for 2.5 s (RenderScreenQuads.cpp).
void ShowSplashScreens();
