#pragma once
// 3D-device stand-in: where draws and presented frames can go. Without sinks nothing is drawn
// (only Clear, StretchRect, copies and Present touch pixels). A software rasteriser is a draw
// sink that writes into the target's memory; a real window is a present sink.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {

class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
class IDirect3DBaseTexture9;

// Writable view of a surface's bytes.
struct SurfaceView {
    uint8_t* bits = nullptr;
    uint64_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint64_t size = 0;  // bytes from `bits` to the end of the memory
};

// One level of a bound texture: its bytes with the format's pitch (DXT: rows of blocks) and the
// level's change counter, which every lock, clear, copy and draw into the level raises.
struct TextureLevelView {
    const uint8_t* bits = nullptr;
    uint64_t pitch = 0;
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t changes = 0;
};

constexpr uint32_t kMaxTextureLevels = 15;  // a full chain of 16384 texels

// What a stage's texture holds; levelCount 0 when the stage is empty.
struct TextureView {
    uint32_t id = 0;  // the texture's object id, unique in the process
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t levelCount = 0;
    TextureLevelView levels[kMaxTextureLevels];
};

struct VertexStreamView {
    const uint8_t* bytes = nullptr;  // at the stream's offset
    uint64_t size = 0;               // bytes from there to the end of the buffer
    UINT stride = 0;
};

struct DrawPacket {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    // Non-indexed draws: the first vertex; indexed draws: base vertex, start index and range.
    UINT startVertex = 0;
    int32_t baseVertexIndex = 0;
    UINT minVertexIndex = 0, numVertices = 0, startIndex = 0;
    VertexStreamView streams[16];
    const uint8_t* indexBytes = nullptr;  // null for non-indexed draws
    uint64_t indexSize = 0;
    D3DFORMAT indexFormat = D3DFMT_UNKNOWN;
    const D3DVERTEXELEMENT9* declaration = nullptr;  // ends with the end marker; null with an FVF
    DWORD fvf = 0;
    const IDirect3DVertexShader9* vertexShader = nullptr;
    const IDirect3DPixelShader9* pixelShader = nullptr;
    const float (*vertexConstants)[4] = nullptr;  // 256 registers
    const float (*pixelConstants)[4] = nullptr;   // 224 registers
    const DWORD* renderStates = nullptr;
    const DWORD (*samplerStates)[kSamplerStateCount] = nullptr;  // kSamplerCount samplers
    const DWORD (*stageStates)[kStageStateCount] = nullptr;      // kStageCount stages
    IDirect3DBaseTexture9* const* textures = nullptr;  // 16 stages
    TextureView textureViews[kTextureSlotCount];
    const D3DMATRIX* world = nullptr;
    const D3DMATRIX* view = nullptr;
    const D3DMATRIX* projection = nullptr;
    D3DVIEWPORT9 viewport;
    SurfaceView targets[4];
    SurfaceView depthStencil;
    // How many frames the device presented before this draw.
    uint64_t frame = 0;
};

class DrawSink {
public:
    virtual ~DrawSink() = default;
    virtual void Draw(const DrawPacket& packet) = 0;
};

class PresentSink {
public:
    virtual ~PresentSink() = default;
    virtual void Present(const SurfaceView& backBuffer) = 0;
};

// Null removes the sink; the caller keeps ownership.
void SetDrawSink(DrawSink* sink);
void SetPresentSink(PresentSink* sink);
DrawSink* GetDrawSink();
PresentSink* GetPresentSink();

} // namespace os::d3d
