#pragma once
// 3D-device stand-in: the device. It keeps the live state that Get* calls answer and tests read
// (states, bindings, constants, transforms, viewport, targets, the open scene), holds a reference
// on everything bound, journals every call (D3DJournal.h) and hands each draw to the draw sink.
// Without a draw sink, pixels change only through Clear, StretchRect and Present, which copies
// the back buffer into the desktop image.
#include <cstdint>

#include "platform/d3d/D3DResources.h"
#include "platform/d3d/D3DSinks.h"
#include "platform/d3d/D3DTypes.h"

namespace os::d3d {

struct StreamBinding {
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

struct LiveState {
    DWORD renderStates[kRenderStateCount] = {};
    DWORD samplerStates[kSamplerCount][kSamplerStateCount] = {};
    DWORD stageStates[kStageCount][kStageStateCount] = {};
    IDirect3DBaseTexture9* textures[kTextureSlotCount] = {};
    StreamBinding streams[16];
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    DWORD fvf = 0;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    float vertexConstants[256][4] = {};
    float pixelConstants[224][4] = {};
    D3DMATRIX world, view, projection;
    D3DVIEWPORT9 viewport;
    IDirect3DSurface9* renderTargets[4] = {};
    IDirect3DSurface9* depthStencil = nullptr;
    bool inScene = false;
    BOOL softwareVertexProcessing = 0;
};

class IDirect3DDevice9 : public Object {
public:
    // Made by IDirect3D9::CreateDevice.
    static HRESULT Make(os::HWND focusWindow, DWORD behaviour, const D3DPRESENT_PARAMETERS& params,
                        IDirect3DDevice9** device);

    // Lifecycle.
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT Present(const RECT* source, const RECT* dest, os::HWND overrideWindow, const void* dirtyRegion);
    HRESULT EvictManagedResources();
    HRESULT SetSoftwareVertexProcessing(BOOL software);
    BOOL GetSoftwareVertexProcessing() const { return mState.softwareVertexProcessing; }
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode);

    // Frame.
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    // Named markers around a group of draws (frame debugging tools).
    int BeginEvent(D3DCOLOR color, const char* name);
    int EndEvent();

    // States.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);

    // Bindings.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    HRESULT GetIndices(IDirect3DIndexBuffer9** indices);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader);
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count);
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count);
    // c0-c223.
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count);
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count);

    // Draws.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride);

    // Targets.
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest);

    // Creation.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* shared);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* shared);
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* shared);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* shared);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    // From the code buffer the shader compiler answers: the shader keeps the program it names.
    // Words that name no program of the right kind answer D3DERR_INVALIDCALL.
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader);
    // The capabilities of the adapter the device runs on.
    HRESULT GetDeviceCaps(D3DCAPS9* caps);

    // Tests.
    const LiveState& GetLiveState() const { return mState; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return mParams; }
    os::HWND GetFocusWindow() const { return mFocusWindow; }
    DWORD GetBehaviour() const { return mBehaviour; }
    int GetDrawCount() const { return mDraws; }
    void MarkNeedsReset() { mbNeedsReset = true; }

private:
    IDirect3DDevice9(os::HWND focusWindow, DWORD behaviour);
    ~IDirect3DDevice9() override;

    HRESULT MakeSwapChain(const D3DPRESENT_PARAMETERS& params);
    void SetDefaultState();
    void ReleaseBindings();
    void Draw(const char* method, std::initializer_list<double> args, DrawPacket& packet, const void* upData,
              uint64_t upBytes);
    int ExternalRefs(const IDirect3DSurface9* surface) const;

    os::HWND mFocusWindow;
    DWORD mBehaviour;
    D3DPRESENT_PARAMETERS mParams;
    IDirect3DSurface9* mBackBuffer = nullptr;
    IDirect3DSurface9* mAutoDepth = nullptr;
    LiveState mState;
    bool mbNeedsReset = false;
    int mDraws = 0;
    int mEventDepth = 0;
    uint64_t mPresents = 0;
};

// Whether full screen may use this size: one of the listed display modes.
bool IsListedMode(UINT width, UINT height);

// The vertices a draw of `count` primitives of `type` reads (0 for an unknown type).
uint64_t VerticesOf(D3DPRIMITIVETYPE type, UINT count);

} // namespace os::d3d
