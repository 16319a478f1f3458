#pragma once
// 3D-device stand-in: the machine behind the device, which tests script. It holds what the
// hardware would answer (adapters, capabilities, display modes, multisampling, formats), the
// failures a test injects, the video-memory budget, device loss, the desktop image that Present
// fills and GetFrontBufferData reads, and the registry of live objects. Everything is
// process-wide; ResetForTests puts it back to the default machine.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {

struct AdapterConfig {
    std::string description;
    bool halCapsAnswer = true;  // whether GetDeviceCaps(HAL) succeeds
    D3DCAPS9 caps;
};

struct MultiSampleAnswer {
    bool supported = false;
    DWORD qualityLevels = 0;
};

struct Machine {
    bool canCreateDirect3D = true;
    std::vector<AdapterConfig> adapters;
    D3DDISPLAYMODE displayMode;            // the desktop's mode, adapter 0
    std::vector<D3DDISPLAYMODE> modes;     // X8R8G8B8 modes of adapter 0, in adapter order
    std::map<DWORD, MultiSampleAnswer> multiSample;  // by type; absent types are unsupported
    std::set<DWORD> textureFormats;        // what CheckDeviceFormat accepts for textures
};

// One adapter with shader model 3.0, 8 textures and 8 blend stages, every texture operation and
// anisotropic filtering; a 1024x768 desktop; modes 800x600 to 1920x1080 at 60 and 75 Hz; the
// non-maskable type with 4 quality levels, 2 and 4 samples with 1.
Machine DefaultMachine();
void SetMachine(const Machine& machine);
const Machine& GetMachine();

// The operations a test can make fail.
enum class Op {
    CreateDirect3D,
    CreateDevice,
    Reset,
    CreateTexture,
    CreateSurface,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateVertexDeclaration,
    CreateVertexShader,
    CreatePixelShader,
    Lock,
    GetFrontBufferData,
    GetAdapterDisplayMode,
    GetDeviceCaps,
    kCount
};
// The next `count` calls of the operation answer `code` and do nothing.
void InjectFailure(Op op, int count, HRESULT code);
// Used by the stand-in: true (and the code) when the call is to fail.
bool TakeInjectedFailure(Op op, HRESULT* code);
// Bytes that resources may hold together; creation past it answers D3DERR_OUTOFVIDEOMEMORY.
void SetMemoryBudget(uint64_t bytes);
uint64_t GetMemoryInUse();

// Device loss: Present and TestCooperativeLevel answer D3DERR_DEVICELOST until ReturnDevice;
// then D3DERR_DEVICENOTRESET until a Reset succeeds.
void LoseDevice();
void ReturnDevice();
bool IsHardwareLost();

// The desktop: 8-bit B, G, R, A texels, rows from the top, width * height * 4 bytes.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};
// The desktop image; it takes the display mode's size when Present or GetFrontBufferData first
// needs it (black), and a test may set it.
Image& Desktop();
void SetDesktopImage(const Image& image);

// Live objects.
enum class ObjectKind {
    Direct3D,
    Device,
    Texture,
    Surface,
    VertexBuffer,
    IndexBuffer,
    VertexDeclaration,
    VertexShader,
    PixelShader,
    kCount
};
const char* KindName(ObjectKind kind);
struct LiveCounts {
    int live[(int)ObjectKind::kCount] = {};
    int created[(int)ObjectKind::kCount] = {};
    int Live(ObjectKind kind) const { return live[(int)kind]; }
    int Created(ObjectKind kind) const { return created[(int)kind]; }
};
LiveCounts GetLiveCounts();
// What was still alive when the last device was released, one line each ("Texture #12 64x64
// fmt 21 pool 1 refs 1"); empty when nothing leaked.
std::vector<std::string> GetLeakReport();

// Back to the default machine: no failures, no budget, no loss, no desktop, no sinks, no
// recordings; live objects are left alone (a test releases what it made).
void ResetForTests();

} // namespace os::d3d
