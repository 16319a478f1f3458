// Device state setters: the engine's blend modes, depth functions, cull kinds, textures, streams
// and vertex-shader variants turned into device calls. Only the texture of each stage and the
// vertex-shader variant bound last are remembered and consulted; everything else goes to the
// device on every call.
#include <cstring>

#include "platform/d3d/D3DDevice.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"
#include "render/device/StaticTextures.h"
#include "render/effects/D3DShader.h"

using namespace os::d3d;
using render_device::CurrentDevice;

namespace {
// Bounds every index into mBoundTextures that the stage functions here use, through IsStage or the
// loop in UnbindAllTextures.
constexpr int kTextureStages = 16;
// Lies outside the variants 0-3 that SetVertexShader accepts, so no valid request can match it,
// not even one for a null shader.
constexpr int kNoVariant = 9999;
// Kept as bits and copied with memcpy, so the mirror receives exactly this pattern, with no
// numeric conversion on the way.
constexpr uint32_t kStaleConstantBits = 0x3F7FF972u;

bool IsStage(int stage) { return stage >= 0 && stage < kTextureStages; }

// The default texture's device texture; null while the default texture does not exist.
IDirect3DBaseTexture9* DefaultD3DTexture()
{
    // Looked up by name on each call instead of being kept, so no pointer is held here across a
    // rebuild of the static textures.
    K5Texture* texture = FindStaticTexture("Static Black Texture");
    return texture ? texture->GetD3DTexture() : nullptr;
}

// Common path of SetTexture and SetD3DTexture. The call goes to the device even when the same
// texture is already bound; the record exists for UnbindTexture, which skips stages recorded as
// null. The record is a plain pointer and takes no reference here.
void BindStage(int stage, IDirect3DBaseTexture9* texture)
{
    RenderSettings& rs = RenderSettings::Get();
    if (!rs.mpDevice || !IsStage(stage))
        return;
    // If the default texture does not exist either, null reaches the device and the stage is
    // recorded as empty.
    if (!texture)
        texture = DefaultD3DTexture();
    rs.mpDevice->SetTexture((DWORD)stage, texture);
    rs.mBoundTextures[stage] = texture;
}

// Changes only the record, not the device. Callers that also want the shader off must send the
// null themselves.
void ForgetVertexShader()
{
    RenderSettings::Get().mpCurrentShader = nullptr;
    RenderSettings::Get().mCurrentVariant = kNoVariant;
}

struct StateValue {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// The render states of each blend mode, set left to right. kBlendAlphaAlphaTest sets no blend
// operation and no factors: it blends with those the previous mode left.
constexpr int kMaxRowStates = 5;
// Only the first count entries are meaningful. The rest of the array is zero-filled and must not
// be sent to the device.
struct BlendRow {
    int count;
    StateValue states[kMaxRowStates];
};

// Indexed directly by the mode number, so the order of the rows has to follow the values of the
// blend mode constants. The two opposite alpha tests split the range without gap or overlap:
// GREATER 127 passes an alpha of 128 and rejects 127, while LESS 128 passes 127 and rejects 128.
const BlendRow kBlendRows[RenderDevice::kBlendModeCount] = {
    {2, {{D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}}},
    {5,
     {{D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
      {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
    {4,
     {{D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_ALPHATESTENABLE, 1},
      {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
      {D3DRS_ALPHAREF, 127}}},
    {4,
     {{D3DRS_ALPHABLENDENABLE, 0},
      {D3DRS_ALPHATESTENABLE, 1},
      {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
      {D3DRS_ALPHAREF, 127}}},
    {4,
     {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, D3DCMP_LESS}, {D3DRS_ALPHAREF, 128}}},
    {5,
     {{D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
    {5,
     {{D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO}}},
    {5,
     {{D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SRCBLEND, D3DBLEND_ZERO},
      {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR}}},
    {5,
     {{D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
      {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
    {5,
     {{D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
      {D3DRS_DESTBLEND, D3DBLEND_ONE}}},
};

const RenderDevice::BlendModeName kBlendModeNames[RenderDevice::kBlendModeCount] = {
    {"kBlendNormal", RenderDevice::kBlendNormal},
    {"kBlendAlpha", RenderDevice::kBlendAlpha},
    {"kBlendAlphaAlphaTest", RenderDevice::kBlendAlphaAlphaTest},
    {"kBlendAlphaTest", RenderDevice::kBlendAlphaTest},
    {"kBlendInvAlphaTest", RenderDevice::kBlendInvAlphaTest},
    {"kBlendAdd", RenderDevice::kBlendAdd},
    {"kBlendMultiply", RenderDevice::kBlendMultiply},
    {"kBlendInvMultiply", RenderDevice::kBlendInvMultiply},
    {"kBlendAlphaAdd", RenderDevice::kBlendAlphaAdd},
    {"kBlendAlphaSubtract", RenderDevice::kBlendAlphaSubtract},
};
} // namespace

// The array has kBlendModeCount entries and no end marker, so callers must bound their loop by
// that count.
const RenderDevice::BlendModeName* RenderDevice::GetBlendModeNames() { return kBlendModeNames; }

// Nothing is recorded here: a blend state changed this way leaves GetBlendMode reporting the last
// mode given to SetBlendMode.
void RenderDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (IDirect3DDevice9* device = CurrentDevice())
        device->SetRenderState(state, value);
}

void RenderDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (IDirect3DDevice9* device = CurrentDevice())
        device->SetSamplerState(sampler, type, value);
}

void RenderDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (IDirect3DDevice9* device = CurrentDevice())
        device->SetTextureStageState(stage, type, value);
}

// In Direct3D 9 an FVF and a vertex declaration replace each other on the device. The recorded
// shader and variant are not touched by this call.
void RenderDevice::SetFVF(DWORD fvf)
{
    if (IDirect3DDevice9* device = CurrentDevice())
        device->SetFVF(fvf);
}

// An unknown mode or a missing device changes neither the device nor the recorded mode. There is
// no comparison with the current mode, so repeating a mode sends its states again, which restores
// them after direct SetRenderState calls.
void RenderDevice::SetBlendMode(int mode)
{
    RenderSettings& rs = RenderSettings::Get();
    IDirect3DDevice9* device = rs.mpDevice;
    if (!device || mode < 0 || mode >= kBlendModeCount)
        return;
    const BlendRow& row = kBlendRows[mode];
    for (int i = 0; i < row.count; ++i)
        device->SetRenderState(row.states[i].state, row.states[i].value);
    rs.mBlendMode = mode;
}

int RenderDevice::GetBlendMode() { return RenderSettings::Get().mBlendMode; }

// 0-7 are never .. always in the device's order, one below its numbers.
void RenderDevice::SetDepthFunction(int function)
{
    // For example 3, less-or-equal, becomes 4, which is D3DCMP_LESSEQUAL.
    if (IDirect3DDevice9* device = CurrentDevice())
        device->SetRenderState(D3DRS_ZFUNC, function >= 0 && function <= 7 ? (DWORD)function + 1 : 0);
}

// Kind 1 culls nothing; 2 and 3 cull clockwise and counter-clockwise faces, exchanged while a
// mirroring scale turns the winding over.
void RenderDevice::SetCullMode(int kind)
{
    // The mirror flag is read at the moment of the call. With it set, kind 2 sends D3DCULL_CCW
    // instead of D3DCULL_CW. A kind outside 1-3 leaves the device's cull mode as it is.
    const RenderSettings& rs = RenderSettings::Get();
    IDirect3DDevice9* device = rs.mpDevice;
    if (!device)
        return;
    const bool mirrored = rs.mbMirrored;
    if (kind == 1)
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    else if (kind == 2)
        device->SetRenderState(D3DRS_CULLMODE, mirrored ? D3DCULL_CCW : D3DCULL_CW);
    else if (kind == 3)
        device->SetRenderState(D3DRS_CULLMODE, mirrored ? D3DCULL_CW : D3DCULL_CCW);
}

// Stores the flag without touching the device: a cull mode already set keeps its direction until
// SetCullMode is called again.
void RenderDevice::SetMirrored(bool mirrored) { RenderSettings::Get().mbMirrored = mirrored; }
bool RenderDevice::IsMirrored() { return RenderSettings::Get().mbMirrored; }

// A null texture is not an unbind: BindStage puts the default texture in its place. Use
// UnbindTexture to empty the stage.
void RenderDevice::SetTexture(int stage, K5Texture* texture)
{
    BindStage(stage, texture ? texture->GetD3DTexture() : nullptr);
}

void RenderDevice::SetD3DTexture(int stage, IDirect3DBaseTexture9* texture) { BindStage(stage, texture); }

// The only way a stage becomes empty: the device gets null, not the default texture.
void RenderDevice::UnbindTexture(int stage)
{
    IDirect3DDevice9* device = CurrentDevice();
    // Relies on the record, so a texture given to the device without going through BindStage is
    // not noticed, and a stage recorded as null costs no device call.
    if (!device || !IsStage(stage) || !RenderSettings::Get().mBoundTextures[stage])
        return;
    RenderSettings::Get().mBoundTextures[stage] = nullptr;
    device->SetTexture((DWORD)stage, nullptr);
}

void RenderDevice::UnbindAllTextures()
{
    for (int stage = 0; stage < kTextureStages; ++stage)
        UnbindTexture(stage);
}

// Level counts without a texture of their own fall back to 4: 6 gives "ToonTexture_6", while 1 or
// 9 gives "ToonTexture_4".
K5Texture* RenderDevice::GetToonTexture(int levels)
{
    const int n = levels == 2 || levels == 3 || levels == 5 || levels == 6 || levels == 7 ? levels : 4;
    char name[16] = "ToonTexture_0";
    // Index 12 is the digit after the twelve characters of "ToonTexture_". A single digit is
    // enough because n stays within 2-7.
    name[12] = (char)('0' + n);
    return FindStaticTexture(name);
}

// The stride comes from the buffer's own vertex size and the offset is always 0. A null buffer
// detaches the stream, unlike SetIndices, which ignores null.
void RenderDevice::SetStreamSource(int stream, K5VertexBuffer* buffer)
{
    IDirect3DDevice9* device = CurrentDevice();
    if (!device)
        return;
    if (buffer)
        device->SetStreamSource((UINT)stream, buffer->mpD3DBuffer, 0, (UINT)buffer->mVertSize);
    else
        device->SetStreamSource((UINT)stream, nullptr, 0, 0);
}

// A null buffer leaves the previously bound indices in place.
void RenderDevice::SetIndices(K5IndexBuffer* buffer)
{
    IDirect3DDevice9* device = CurrentDevice();
    if (device && buffer)
        device->SetIndices(buffer->GetD3DBuffer());
}

void RenderDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int minVertexIndex, int numVertices, int startIndex,
                                        int primitiveCount)
{
    RenderSettings& rs = RenderSettings::Get();
    IDirect3DDevice9* device = rs.mpDevice;
    if (!device)
        return;
    // The base vertex index is 0, so the indices address vertices from the start of the bound
    // streams.
    device->DrawIndexedPrimitive(type, 0, (UINT)minVertexIndex, (UINT)numVertices, (UINT)startIndex,
                                 (UINT)primitiveCount);
    // Counted whatever the device returned, and also for an empty draw: calls with 12 and then 0
    // primitives add 2 draws and 12 primitives. The check below keeps a negative count from
    // lowering the total.
    ++rs.mFrameDraws;
    if (primitiveCount > 0)
        rs.mFramePrimitives += primitiveCount;
}

int32_t RenderDevice::GetFramePrimitiveCount() { return RenderSettings::Get().mFramePrimitives; }

// Binds variant 0 without consulting the record, so it always reaches the device. It does update
// the record, so a following two-argument call for the same shader and variant 0 returns early.
void RenderDevice::SetVertexShader(D3DShader* shader)
{
    IDirect3DDevice9* device = CurrentDevice();
    if (!device)
        return;
    RenderSettings::Get().mpCurrentShader = shader;
    RenderSettings::Get().mCurrentVariant = 0;
    if (shader) {
        device->SetVertexDeclaration(shader->GetVariant(0).mpDeclaration);
        device->SetVertexShader(shader->GetVariant(0).mpVertexShader);
    } else {
        // The vertex declaration is left as it was; only the shader is removed.
        device->SetVertexShader(nullptr);
    }
}

// A variant outside 0-3 unbinds (a negative one too: it names no variant) and forgets the
// binding, so that the next bind of any variant reaches the device.
void RenderDevice::SetVertexShader(D3DShader* shader, int variant)
{
    IDirect3DDevice9* device = CurrentDevice();
    if (!device)
        return;
    RenderSettings& rs = RenderSettings::Get();
    if (variant < 0 || variant >= D3DShader::kVariantCount) {
        device->SetVertexShader(nullptr);
        ForgetVertexShader();
        return;
    }
    // Skips the declaration as well as the shader. Code that changes either directly on the device
    // must clear the record, as ResetStateCache does, before it can count on this call to bind
    // them again.
    if (shader == rs.mpCurrentShader && variant == rs.mCurrentVariant)
        return;
    rs.mpCurrentShader = shader;
    rs.mCurrentVariant = variant;
    if (!shader) {
        device->SetVertexShader(nullptr);
        return;
    }
    device->SetVertexDeclaration(shader->GetVariant(variant).mpDeclaration);
    device->SetVertexShader(shader->GetVariant(variant).mpVertexShader);
}

// Writes count registers of four floats each, so data must hold 4 * count values. Each register is
// sent to the device on its own and copied into the mirror when it lies within it.
void RenderDevice::SetVertexShaderConstants(int startRegister, const float* data, int count)
{
    IDirect3DDevice9* device = CurrentDevice();
    if (!device || !data || count <= 0)
        return;
    RenderSettings& rs = RenderSettings::Get();
    // Done before the new values are stored, so the registers written by this call end up known
    // and the others keep the stale pattern.
    if (rs.mbVertexConstantMirrorStale) {
        // The named constants wrote registers the mirror did not see: it no longer knows them.
        float stale;
        std::memcpy(&stale, &kStaleConstantBits, sizeof stale);
        for (auto& reg : rs.mVertexConstantMirror)
            for (float& f : reg)
                f = stale;
        rs.mbVertexConstantMirrorStale = false;
    }
    for (int i = 0; i < count; ++i) {
        // The sum is widened to 64 bits so that a large start register cannot overflow int.
        // Starting at 254 with a count of 4, registers 254 and 255 are mirrored, while 256 and 257
        // go to the device only.
        const int64_t reg = (int64_t)startRegister + i;
        device->SetVertexShaderConstantF((UINT)reg, data + 4 * i, 1);
        if (reg >= 0 && reg < 256)
            std::memcpy(rs.mVertexConstantMirror[reg], data + 4 * i, sizeof(float) * 4);
    }
}

// Returns the live array, not a copy. After MarkVertexShaderConstantsStale it still shows the old
// values until the next SetVertexShaderConstants call that has a device and data.
const float (&RenderDevice::GetVertexShaderConstantMirror())[256][4]
{
    return RenderSettings::Get().mVertexConstantMirror;
}

void RenderDevice::MarkVertexShaderConstantsStale() { RenderSettings::Get().mbVertexConstantMirrorStale = true; }

// The textures must be unbound while the record still names them, because UnbindTexture skips
// stages recorded as null. Clearing the record first would leave them bound on the device.
void RenderDevice::ResetStateCache()
{
    UnbindAllTextures();
    ForgetVertexShader();
    if (IDirect3DDevice9* device = CurrentDevice())
        device->SetVertexShader(nullptr);
    // Needed when there is no device: UnbindTexture then returns before it clears its entry.
    for (auto& texture : RenderSettings::Get().mBoundTextures)
        texture = nullptr;
}

// This setter and the three below only store a value in the settings; none of them makes a device
// call.
void RenderDevice::SetBackgroundColor(const Color& color) { RenderSettings::Get().mClearColor = color; }
void RenderDevice::SetLightmapsOnly(bool on) { RenderSettings::Get().mbLightmapsOnly = on; }
void RenderDevice::SetBaseTextureOnly(bool on) { RenderSettings::Get().mbBaseTextureOnly = on; }
void RenderDevice::SetLowQualityRender(bool on) { RenderSettings::Get().mbLowQualityRender = on; }
