/*
 * Implements a Direct3D 9 device in memory: it checks and journals calls, keeps the bound objects
 * and states in mState, and fills and copies surfaces itself. Make builds the swap chain, which
 * ends by setting the default state; the setters then change mState, and Draw passes a view of it
 * to the recorder and the draw sink. Present copies the back buffer to the desktop image. Bindings
 * own references, so they are dropped before the device's own surfaces. After a loss Present fails
 * until Reset has built a new swap chain.
 */
#include "platform/d3d/D3DDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DPixels.h"

namespace os::d3d {

namespace {

// Render states are stored as DWORDs, so a float state holds the float's bit pattern: 1.0f is kept
// as 0x3F800000, not as 1.
DWORD FloatBits(float f)
{
    DWORD value;
    std::memcpy(&value, &f, 4);
    return value;
}

// Writes the diagonal alone, so the other twelve elements must already be zero from D3DMATRIX's
// own initialisation.
D3DMATRIX Identity()
{
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Moves a binding to a new object, taking a reference on it and dropping the old one.
template <class T>
void Rebind(T*& slot, T* object)
{
    // The new reference comes first: if slot and object are the same and the slot holds the last
    // reference, releasing first would destroy the object about to be bound.
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

} // namespace

// Counts the vertices, or indices, that a draw reads: two triangles take 6 as a list and 4 as a
// strip or fan. The sums are 64-bit so a huge count cannot wrap into a small one that passes the
// size check in DrawIndexedPrimitive. An unknown type gives 0, which the draw methods refuse.
uint64_t VerticesOf(D3DPRIMITIVETYPE type, UINT count)
{
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return 2ull * count;
    case D3DPT_LINESTRIP: return count + 1ull;
    case D3DPT_TRIANGLELIST: return 3ull * count;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: return count + 2ull;
    default: return 0;
    }
}

namespace {

// The view borrows the surface's bytes and owns nothing, so it must not outlive the surface. A
// null surface gives an empty view, which lets Draw describe unbound targets without a test of its
// own.
SurfaceView ViewOf(IDirect3DSurface9* s)
{
    if (!s)
        return {};
    return {s->Bits(), s->Pitch(), s->Width(), s->Height(), s->Format(), s->ByteSize()};
}

// Cuts r in place to the image and answers whether anything is left. On an image 8 wide, -5 to 10
// becomes 0 to 8, while 9 to 12 becomes 9 to 8 and is refused as empty. The fills below rely on a
// rectangle that passed here.
bool ClipRect(RECT& r, uint32_t width, uint32_t height)
{
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > (int32_t)width) r.right = (int32_t)width;
    if (r.bottom > (int32_t)height) r.bottom = (int32_t)height;
    return r.left < r.right && r.top < r.bottom;
}

// Guards the one-texel shortcut of both fills: storing a single repeated texel is right only when
// the rectangle covers the whole surface.
bool IsWhole(const IDirect3DSurface9* s, const RECT& r)
{
    return r.left == 0 && r.top == 0 && r.right == (int32_t)s->Width() && r.bottom == (int32_t)s->Height();
}

// Expects r already clipped to the surface, as its rows and columns are written without a further
// check. The colour is converted once into the surface's own format and the resulting bytes are
// then repeated.
void FillColour(IDirect3DSurface9* s, const RECT& r, D3DCOLOR colour)
{
    if (!IsColourFormat(s->Format()))
        return;
    const uint32_t bytes = FindFormat(s->Format())->bytes;
    uint8_t texel[4] = {};
    WriteTexel(s->Format(), texel, FromD3DColor(colour));
    // Marks the change before the shortcut, which returns early, so both ways of filling are
    // noted.
    s->Storage().Touch();
    // A surface whose bytes were never asked for stays one repeated texel.
    if (IsWhole(s, r) && s->Storage().SetTexel(texel, bytes))
        return;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = s->Bits() + (uint64_t)y * s->Pitch();
        // Four-byte texels take their own loop because the fixed copy size lets each store be a
        // single word; smaller texels use the general copy below.
        if (bytes == 4) {
            // Whole words, which the compiler stores several at a time.
            uint32_t word;
            std::memcpy(&word, texel, 4);
            uint8_t* at = row + (uint64_t)r.left * 4;
            for (int32_t x = r.left; x < r.right; ++x, at += 4)
                std::memcpy(at, &word, 4);
            continue;
        }
        for (int32_t x = r.left; x < r.right; ++x)
            std::memcpy(row + (uint64_t)x * bytes, texel, bytes);
    }
}

// D24S8 as 32-bit words: depth in the high 24 bits, stencil in the low 8.
void FillDepth(IDirect3DSurface9* s, const RECT& r, DWORD flags, float z, DWORD stencil)
{
    // The masks below fit this one layout, so a surface of another format is left unchanged.
    if (s->Format() != D3DFMT_D24S8)
        return;
    // Keeps depth within 24 bits: 2.0 is treated as 1.0 and becomes 0xFFFFFF, and 0.5 becomes
    // 0x800000 after rounding.
    const float clamped = z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
    // In double: 1.0 x 16777215 + 0.5 rounds up to 2^24 in float, which would shift out to 0.
    const uint32_t depth = (uint32_t)((double)clamped * 16777215.0 + 0.5);
    // Merges the cleared parts into one old word and leaves the rest: with depth 0xFFFFFF and only
    // the depth flag, 0x00000012 becomes 0xFFFFFF12. It serves both the shortcut and the masks for
    // the row loop.
    auto fill = [&](uint32_t word) {
        if (flags & D3DCLEAR_ZBUFFER)
            word = (word & 0xFF) | (depth << 8);
        if (flags & D3DCLEAR_STENCIL)
            word = (word & 0xFFFFFF00u) | (stencil & 0xFF);
        return word;
    };
    Memory& storage = s->Storage();
    storage.Touch();
    // If all words are equal, they are still equal after a clear of depth or stencil alone, so
    // changing the one stored texel is enough. Without IsUniform there would be no single old word
    // to take the kept bits from.
    if (IsWhole(s, r) && storage.IsUniform()) {
        uint32_t word;
        storage.Texel((uint8_t*)&word, 4);
        word = fill(word);
        if (storage.SetTexel((const uint8_t*)&word, 4))
            return;
    }
    // Each word keeps the bits the clear leaves and takes the ones it sets: a plain masked fill.
    const uint32_t keep = fill(0xFFFFFFFFu) ^ fill(0), set = fill(0) & ~keep;
    uint8_t* bits = s->Bits();
    const uint64_t pitch = s->Pitch();
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = bits + (uint64_t)y * pitch + (uint64_t)r.left * 4;
        const int32_t n = r.right - r.left;
        // keep has a bit set where the result follows the old word. A depth-only clear gives keep
        // 0xFF and set depth << 8, so the stencil must be read back from each word; clearing both
        // parts gives keep 0, and the old words need not be read.
        if (keep == 0) {
            for (int32_t x = 0; x < n; ++x)
                std::memcpy(row + (uint64_t)x * 4, &set, 4);
            continue;
        }
        for (int32_t x = 0; x < n; ++x) {
            uint32_t word;
            std::memcpy(&word, row + (uint64_t)x * 4, 4);
            word = (word & keep) | set;
            std::memcpy(row + (uint64_t)x * 4, &word, 4);
        }
    }
}

// Blends the four channels separately. t must lie between 0 and 1, since the result is cast to a
// byte without a clamp; adding 0.5 rounds to nearest, so 10 towards 20 at 0.25 is 12.5 and gives
// 13.
Bgra Lerp(Bgra a, Bgra b, float t)
{
    auto mix = [t](uint8_t x, uint8_t y) { return (uint8_t)((float)x + ((float)y - (float)x) * t + 0.5f); };
    return {mix(a.b, b.b), mix(a.g, b.g), mix(a.r, b.r), mix(a.a, b.a)};
}

// Copies a rectangle of one image into a rectangle of another, scaling with the nearest texel or
// bilinearly (texel centres, edges clamped). Both are colour formats, or the same format.
void CopyScaled(const SurfaceView& src, const RECT& sr, const SurfaceView& dst, const RECT& dr, bool linear)
{
    // Both rectangles must lie inside their images and not be reversed, since nothing is clipped
    // here and the sides become unsigned. StretchRect checks this before it calls.
    const uint32_t sw = (uint32_t)(sr.right - sr.left), sh = (uint32_t)(sr.bottom - sr.top);
    const uint32_t dw = (uint32_t)(dr.right - dr.left), dh = (uint32_t)(dr.bottom - dr.top);
    const bool sameFormat = src.format == dst.format;
    const uint32_t srcBytes = FindFormat(src.format)->bytes, dstBytes = FindFormat(dst.format)->bytes;
    auto at = [&](int64_t x, int64_t y) { return src.bits + (uint64_t)y * src.pitch + (uint64_t)x * srcBytes; };
    for (uint32_t y = 0; y < dh; ++y) {
        uint8_t* out = dst.bits + (uint64_t)(dr.top + y) * dst.pitch + (uint64_t)dr.left * dstBytes;
        for (uint32_t x = 0; x < dw; ++x, out += dstBytes) {
            // Formats that are not colour take the nearest texel even when linear is asked for: a
            // packed depth and stencil word cannot be blended channel by channel.
            if (!linear || !IsColourFormat(src.format)) {
                // Scales the offset by source over destination and rounds down: 2 texels spread
                // over 4 read 0, 0, 1, 1, and 4 shrunk to 2 read 0 and 2. As x stays below dw, the
                // result stays below sw. The 64-bit product keeps large sides from overflowing.
                const int64_t sx = sr.left + (int64_t)((uint64_t)x * sw / dw);
                const int64_t sy = sr.top + (int64_t)((uint64_t)y * sh / dh);
                if (sameFormat)
                    std::memcpy(out, at(sx, sy), dstBytes);
                else
                    WriteTexel(dst.format, out, ReadTexel(src.format, at(sx, sy)));
                continue;
            }
            // Maps the centre of the destination texel into the source, where whole numbers are
            // texel centres. From 2 texels to 4, x = 1 gives 1.5 * 2 / 4 - 0.5 = 0.25, a quarter
            // of the way from texel 0 to texel 1.
            const float fx = ((float)x + 0.5f) * (float)sw / (float)dw - 0.5f;
            const float fy = ((float)y + 0.5f) * (float)sh / (float)dh - 0.5f;
            int64_t x0 = (int64_t)(fx < 0 ? 0 : fx), y0 = (int64_t)(fy < 0 ? 0 : fy);
            // A position before the first centre, such as -0.25 for x = 0 in that case, gets
            // weight 0, so the edge texel is used unmixed.
            const float tx = fx < 0 ? 0.0f : fx - (float)x0, ty = fy < 0 ? 0.0f : fy - (float)y0;
            // The right and lower neighbours stop at the last texel, which then blends with itself
            // instead of reading outside the source rectangle.
            const int64_t x1 = x0 + 1 < sw ? x0 + 1 : sw - 1, y1 = y0 + 1 < sh ? y0 + 1 : sh - 1;
            const Bgra top = Lerp(ReadTexel(src.format, at(sr.left + x0, sr.top + y0)),
                                  ReadTexel(src.format, at(sr.left + x1, sr.top + y0)), tx);
            const Bgra bottom = Lerp(ReadTexel(src.format, at(sr.left + x0, sr.top + y1)),
                                     ReadTexel(src.format, at(sr.left + x1, sr.top + y1)), tx);
            WriteTexel(dst.format, out, Lerp(top, bottom, ty));
        }
    }
}

// A bound texture's levels as a draw sink reads them; empty for a stage without a texture.
TextureView TextureViewOf(IDirect3DBaseTexture9* base)
{
    TextureView view;
    // The cast below is valid for plain textures alone, so the kind is checked first; another kind
    // of texture gives the same empty view as no texture.
    if (!base || base->GetKind() != ObjectKind::Texture)
        return view;
    auto* texture = static_cast<IDirect3DTexture9*>(base);
    view.id = texture->GetId();
    view.format = texture->Format();
    // The view has room for kMaxTextureLevels, so a longer chain is cut to the largest levels.
    view.levelCount = std::min<uint32_t>(texture->GetLevelCount(), kMaxTextureLevels);
    for (uint32_t i = 0; i < view.levelCount; ++i) {
        // This shared pointer ends with each turn of the loop while the view keeps raw addresses,
        // so those are good only as long as the texture itself holds on to the level's memory.
        const std::shared_ptr<Memory> memory = texture->LevelMemory(i);
        TextureLevelView& level = view.levels[i];
        level.bits = memory->Data();
        level.size = memory->Size();
        level.width = texture->LevelWidth(i);
        level.height = texture->LevelHeight(i);
        level.pitch = RowPitch(texture->Format(), level.width);
        // Lets a reader that kept a copy of the level compare counts and see whether the copy is
        // out of date.
        level.changes = memory->Changes();
    }
    return view;
}

// Plain pointers to live devices, without references: the constructor enters a device, the
// destructor takes it out, and LoseDevice walks the list.
struct DeviceList {
    IDirect3DDevice9* devices[8] = {};
};

DeviceList& Devices()
{
    static DeviceList list;
    return list;
}

} // namespace

// Compares width and height alone, so a size counts as listed whatever refresh rate or format its
// entry has. MakeSwapChain accepts full-screen sizes through this test.
bool IsListedMode(UINT width, UINT height)
{
    for (const D3DDISPLAYMODE& m : GetMachine().modes)
        if (m.Width == width && m.Height == height)
            return true;
    return false;
}

// Sets two separate conditions: the loss of the hardware, and a mark on each listed device. The
// marks remain when the hardware is back, so TestCooperativeLevel then moves from
// D3DERR_DEVICELOST to D3DERR_DEVICENOTRESET until that device is reset.
void LoseDevice()
{
    SetHardwareLost();
    for (IDirect3DDevice9* d : Devices().devices)
        if (d)
            d->MarkNeedsReset();
}

// ---- Lifecycle ----------------------------------------------------------------------------------

IDirect3DDevice9::IDirect3DDevice9(os::HWND focusWindow, DWORD behaviour)
    : Object(ObjectKind::Device, D3DPOOL_DEFAULT, 0), mFocusWindow(focusWindow), mBehaviour(behaviour)
{
    for (IDirect3DDevice9*& slot : Devices().devices)
        if (!slot) {
            slot = this;
            break;
        }
    // A device created for hardware or mixed processing starts at 0. SetDefaultState carries this
    // value over when it rebuilds the state.
    mState.softwareVertexProcessing = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? 1 : 0;
}

// The order matters. The device leaves the list first, so LoseDevice cannot reach it while it is
// being destroyed; bindings go next, as they hold extra references on the device's own surfaces.
// Leaks are reported last, when the device has let go of what it held. The null tests cover a
// device whose swap chain was never made.
IDirect3DDevice9::~IDirect3DDevice9()
{
    Journal("Device.Release", {});
    for (IDirect3DDevice9*& slot : Devices().devices)
        if (slot == this)
            slot = nullptr;
    ReleaseBindings();
    if (mBackBuffer)
        mBackBuffer->Release();
    if (mAutoDepth)
        mAutoDepth->Release();
    // A windowed device has put no full-screen mode in place, so it has none to end.
    if (!mParams.Windowed)
        SetFullScreenMode(nullptr);
    ReportLeaks(this);
}

HRESULT IDirect3DDevice9::Make(os::HWND focusWindow, DWORD behaviour, const D3DPRESENT_PARAMETERS& params,
                               IDirect3DDevice9** device)
{
    // The device must exist before its swap chain, because MakeSwapChain fills its members. If
    // that fails the new device is released and the caller's pointer is not written.
    auto* d = new IDirect3DDevice9(focusWindow, behaviour);
    const HRESULT hr = d->MakeSwapChain(params);
    if (FAILED(hr)) {
        d->Release();
        return hr;
    }
    *device = d;
    return D3D_OK;
}

// Serves both creation and Reset. The new surfaces are made before the old ones are released, so a
// refusal on the way leaves the old buffers, bindings and parameters as they were.
HRESULT IDirect3DDevice9::MakeSwapChain(const D3DPRESENT_PARAMETERS& given)
{
    // Works on a copy: the sizes and format filled in below end up in mParams, and the caller's
    // structure keeps its zeros.
    D3DPRESENT_PARAMETERS params = given;
    os::HWND window = params.hDeviceWindow ? params.hDeviceWindow : mFocusWindow;
    if (params.Windowed) {
        // Zero sides take the window's client size; an unknown format takes the desktop's.
        os::WindowRect client;
        // Each zero side is replaced separately: a width of 800 and a height of 0 with a 640 by
        // 480 client area give 800 by 480.
        if ((params.BackBufferWidth == 0 || params.BackBufferHeight == 0) && os::GetClientRect(window, &client)) {
            if (params.BackBufferWidth == 0)
                params.BackBufferWidth = (UINT)client.right;
            if (params.BackBufferHeight == 0)
                params.BackBufferHeight = (UINT)client.bottom;
        }
        if (params.BackBufferFormat == D3DFMT_UNKNOWN)
            params.BackBufferFormat = GetMachine().displayMode.Format;
    } else if (!IsListedMode(params.BackBufferWidth, params.BackBufferHeight) ||
               params.BackBufferFormat == D3DFMT_UNKNOWN) {
        return D3DERR_INVALIDCALL;
    }
    // A windowed size can still be zero here, when the client area is empty or could not be read,
    // so both cases are checked again after the defaults.
    if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0 || !IsColourFormat(params.BackBufferFormat))
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* back = IDirect3DSurface9::Make(params.BackBufferWidth, params.BackBufferHeight,
                                                      params.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    IDirect3DSurface9* depth = nullptr;
    if (params.EnableAutoDepthStencil)
        depth = IDirect3DSurface9::Make(params.BackBufferWidth, params.BackBufferHeight, params.AutoDepthStencilFormat,
                                        D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    // A missing depth surface is a failure only if one was asked for. Whichever surface was made
    // is released here, since the members do not own it yet.
    if (!back || (params.EnableAutoDepthStencil && !depth)) {
        if (back)
            back->Release();
        if (depth)
            depth->Release();
        return D3DERR_INVALIDCALL;
    }
    // Reset refuses while default-pool surfaces are alive. This mark takes the device's own
    // buffers out of that search; without it no reset could succeed.
    back->SetDeviceOwned(true);
    if (depth)
        depth->SetDeviceOwned(true);

    // The old buffers may be bound as render target and depth surface, so those references go
    // before the device's own.
    ReleaseBindings();
    if (mBackBuffer)
        mBackBuffer->Release();
    if (mAutoDepth)
        mAutoDepth->Release();
    mBackBuffer = back;
    mAutoDepth = depth;
    mParams = params;
    if (params.Windowed) {
        SetFullScreenMode(nullptr);
    } else {
        const D3DDISPLAYMODE mode{params.BackBufferWidth, params.BackBufferHeight, 60, D3DFMT_X8R8G8B8};
        SetFullScreenMode(&mode);
        // The device window takes the new mode's size, so its client area, which cameras and
        // screen conversions measure, is the back buffer's; it keeps its place.
        os::SetWindowPos(window, nullptr, 0, 0, (int32_t)params.BackBufferWidth, (int32_t)params.BackBufferHeight,
                         os::SWP_NOMOVE | os::SWP_NOZORDER);
    }
    // Must come after mBackBuffer and mAutoDepth are replaced, because it binds them and takes the
    // viewport's size from the back buffer.
    SetDefaultState();
    return D3D_OK;
}

// Brings the state to that of a new device: nothing bound but the device's own buffers, and the
// scene closed.
void IDirect3DDevice9::SetDefaultState()
{
    // The processing mode belongs to how the device was created or last switched, so it is saved
    // across the wipe of mState.
    const BOOL software = mState.softwareVertexProcessing;
    // The assignment below overwrites the binding pointers without releasing them, so their
    // references have to be given back first.
    ReleaseBindings();
    mState = LiveState();
    mState.softwareVertexProcessing = software;
    DWORD* rs = mState.renderStates;
    // Depth testing starts on only when the device has a depth surface of its own.
    rs[D3DRS_ZENABLE] = mAutoDepth ? 1 : 0;
    rs[D3DRS_FILLMODE] = 3;
    rs[D3DRS_SHADEMODE] = 2;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // This state and the point sizes below hold floats, so they go through FloatBits; a plain 1
    // would be read back as a tiny fraction.
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = 1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = 2;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (auto& sampler : mState.samplerStates) {
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (DWORD i = 0; i < kStageCount; ++i) {
        DWORD* stage = mState.stageStates[i];
        // Only stage 0 is active by default: it multiplies the texture's colour with the current
        // one and takes its alpha from the texture. The later stages are disabled.
        stage[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stage[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stage[D3DTSS_COLORARG1] = stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_COLORARG2] = stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // By default each stage reads the texture coordinate set with its own number.
        stage[D3DTSS_TEXCOORDINDEX] = i;
        stage[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    mState.world = mState.view = mState.projection = Identity();
    // Binding adds a reference to the one the device already owns, so an untouched back buffer
    // counts 2. ExternalRefs subtracts both again.
    Rebind(mState.renderTargets[0], mBackBuffer);
    Rebind(mState.depthStencil, mAutoDepth);
    // Covers the whole back buffer with the full depth range, the same rule SetRenderTarget
    // applies to target 0.
    mState.viewport = {0, 0, mBackBuffer->Width(), mBackBuffer->Height(), 0.0f, 1.0f};
}

// Leaves each slot null, so a repeated call does nothing; MakeSwapChain relies on that, as
// SetDefaultState calls this again. The casts give Rebind the slot's type, which a bare nullptr
// would not.
void IDirect3DDevice9::ReleaseBindings()
{
    for (auto& t : mState.textures)
        Rebind(t, (IDirect3DBaseTexture9*)nullptr);
    for (auto& s : mState.streams)
        Rebind(s.buffer, (IDirect3DVertexBuffer9*)nullptr);
    Rebind(mState.indices, (IDirect3DIndexBuffer9*)nullptr);
    Rebind(mState.declaration, (IDirect3DVertexDeclaration9*)nullptr);
    Rebind(mState.vertexShader, (IDirect3DVertexShader9*)nullptr);
    Rebind(mState.pixelShader, (IDirect3DPixelShader9*)nullptr);
    for (auto& t : mState.renderTargets)
        Rebind(t, (IDirect3DSurface9*)nullptr);
    Rebind(mState.depthStencil, (IDirect3DSurface9*)nullptr);
}

// Lost hardware is answered first, as a reset cannot work yet. Once it is back, a marked device
// reports D3DERR_DEVICENOTRESET, which tells the caller to call Reset.
HRESULT IDirect3DDevice9::TestCooperativeLevel()
{
    Journal("Device.TestCooperativeLevel", {});
    if (IsHardwareLost())
        return D3DERR_DEVICELOST;
    return mbNeedsReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// Counts the references held outside the device. A back buffer bound as target 0 has a count of 2,
// less the device's own and the binding, which gives 0; after a GetBackBuffer that was not
// released it gives 1, and Reset refuses. A null surface, such as a missing depth buffer, counts
// 0.
int IDirect3DDevice9::ExternalRefs(const IDirect3DSurface9* surface) const
{
    if (!surface)
        return 0;
    int refs = (int)surface->GetRefCount() - 1;  // the device's own
    for (const IDirect3DSurface9* t : mState.renderTargets)
        if (t == surface)
            --refs;
    if (mState.depthStencil == surface)
        --refs;
    return refs;
}

namespace {
// Called for each live object; found points to a bool that is only ever set to true, so the caller
// must start it at false. The kind test also leaves out the device, which is itself created with
// D3DPOOL_DEFAULT, and shaders and declarations.
void FindDefaultPool(Object* o, void* found)
{
    if (o->GetPool() == D3DPOOL_DEFAULT && !o->IsDeviceOwned() &&
        (o->GetKind() == ObjectKind::Texture || o->GetKind() == ObjectKind::Surface ||
         o->GetKind() == ObjectKind::VertexBuffer || o->GetKind() == ObjectKind::IndexBuffer))
        *static_cast<bool*>(found) = true;
}
} // namespace

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params)
{
    Journal("Device.Reset", {params ? (double)params->BackBufferWidth : 0, params ? (double)params->BackBufferHeight : 0,
                             params ? (double)params->Windowed : 0});
    HRESULT hr = D3D_OK;
    bool defaultPool = false;
    // Looks at live objects rather than at what the caller holds, so a default-pool texture kept
    // alive only by a binding also blocks the reset.
    ForEachLiveObject(&FindDefaultPool, &defaultPool);
    // The order of the tests decides the answer. Null parameters come first and so do not use up
    // an injected failure; an injected failure has already stored its code in hr, hence the empty
    // branch. The swap chain is rebuilt only when nothing of the old one is still held outside.
    if (!params)
        hr = D3DERR_INVALIDCALL;
    else if (TakeInjectedFailure(Op::Reset, &hr))
        ;
    else if (IsHardwareLost())
        hr = D3DERR_DEVICELOST;
    else if (defaultPool || ExternalRefs(mBackBuffer) > 0 || ExternalRefs(mAutoDepth) > 0)
        hr = D3DERR_INVALIDCALL;
    else
        hr = MakeSwapChain(*params);
    // A failed reset leaves the device lost.
    mbNeedsReset = FAILED(hr);
    return hr;
}

HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* dest, os::HWND overrideWindow, const void*)
{
    Journal("Device.Present", {});
    // Refuses before the desktop is touched, so a lost device leaves the last picture there and
    // does not advance mPresents.
    if (IsHardwareLost() || mbNeedsReset)
        return D3DERR_DEVICELOST;
    // A back buffer that holds one colour (cleared, nothing drawn) fills a rectangle of the
    // desktop, whose texels are made only when read; any other is copied texel by texel.
    const bool uniform = mBackBuffer->Storage().IsUniform() && IsColourFormat(mBackBuffer->Format());
    if (uniform)
        FillCurrentDesktop(nullptr, nullptr);
    else
        CurrentDesktop();
    const D3DDISPLAYMODE mode = CurrentDisplayMode();
    // In full screen the picture covers the whole mode; a windowed device replaces this with the
    // window's rectangle in desktop coordinates.
    RECT to{0, 0, (int32_t)mode.Width, (int32_t)mode.Height};
    if (mParams.Windowed) {
        // The window given to this call goes before the one in the parameters, and the focus
        // window is used when neither is set.
        os::HWND window = overrideWindow ? overrideWindow : (mParams.hDeviceWindow ? mParams.hDeviceWindow : mFocusWindow);
        os::WindowRect r;
        if (!os::GetWindowRect(window, &r))
            return D3D_OK;
        to = {r.left, r.top, r.right, r.bottom};
    }
    RECT from{0, 0, (int32_t)mBackBuffer->Width(), (int32_t)mBackBuffer->Height()};
    if (source)
        from = *source;
    if (dest)
        to = *dest;
    if (uniform) {
        // Only the source is clipped, as it must lie inside the back buffer; the destination
        // merely has to be non-empty.
        if (ClipRect(from, mBackBuffer->Width(), mBackBuffer->Height()) && to.left < to.right && to.top < to.bottom) {
            uint8_t texel[4];
            mBackBuffer->Storage().Texel(texel, FindFormat(mBackBuffer->Format())->bytes);
            Bgra c = ReadTexel(mBackBuffer->Format(), texel);
            // The desktop is opaque, so the back buffer's own alpha is replaced before the texel
            // is converted to the desktop's format.
            c.a = 255;
            WriteTexel(D3DFMT_A8R8G8B8, texel, c);
            FillCurrentDesktop(&to, texel);
        }
    } else if (ClipRect(from, mBackBuffer->Width(), mBackBuffer->Height()) && to.left < to.right &&
               to.top < to.bottom) {
        Image& desktop = CurrentDesktop();
        const SurfaceView screen{desktop.pixels.data(), (uint64_t)desktop.width * 4, desktop.width, desktop.height,
                                 D3DFMT_A8R8G8B8};
        // Stretched into the destination; the part outside the desktop is cut off texel by texel.
        const int64_t dw = to.right - to.left, dh = to.bottom - to.top;
        const int64_t sw = from.right - from.left, sh = from.bottom - from.top;
        const SurfaceView back = ViewOf(mBackBuffer);
        const uint32_t bytes = FindFormat(back.format)->bytes;
        if (dw == sw && dh == sh && (back.format == D3DFMT_A8R8G8B8 || back.format == D3DFMT_X8R8G8B8)) {
            // Unscaled 32-bit texels keep their blue, green and red bytes and show opaque: each
            // row is copied with the alpha byte set, as the texel-by-texel path below writes it.
            const int64_t x0 = to.left < 0 ? 0 : to.left;
            // Columns outside the desktop are dropped at both ends before the copy. With to.left
            // at -10 the first column is 0, and the source starts 10 texels further right to
            // match.
            const int64_t x1 = std::min<int64_t>(to.right, desktop.width);
            for (int64_t y = to.top < 0 ? 0 : to.top; x0 < x1 && y < to.bottom && y < (int64_t)desktop.height; ++y) {
                const uint8_t* in = back.bits + (uint64_t)(from.top + (y - to.top)) * back.pitch +
                                    (uint64_t)(from.left + (x0 - to.left)) * 4;
                uint8_t* out = screen.bits + (uint64_t)y * screen.pitch + (uint64_t)x0 * 4;
                for (int64_t x = x0; x < x1; ++x, in += 4, out += 4) {
                    uint32_t texel;
                    std::memcpy(&texel, in, 4);
                    // Read as a little-endian word, both formats keep alpha, or the unused byte,
                    // in the top eight bits, so this makes the texel opaque and leaves its colour
                    // alone.
                    texel |= 0xFF000000u;
                    std::memcpy(out, &texel, 4);
                }
            }
        } else {
            for (int64_t y = to.top < 0 ? 0 : to.top; y < to.bottom && y < (int64_t)desktop.height; ++y) {
                // Picks the source row in proportion: 100 rows shown on 200 take row 25 for offset
                // 50. Offsets are measured from the uncut destination, so a window partly off the
                // desktop shows the right part of the picture.
                const int64_t sy = from.top + (y - to.top) * sh / dh;
                for (int64_t x = to.left < 0 ? 0 : to.left; x < to.right && x < (int64_t)desktop.width; ++x) {
                    const int64_t sx = from.left + (x - to.left) * sw / dw;
                    Bgra c = ReadTexel(back.format, back.bits + (uint64_t)sy * back.pitch + (uint64_t)sx * bytes);
                    c.a = 255;
                    WriteTexel(D3DFMT_A8R8G8B8, screen.bits + (uint64_t)y * screen.pitch + (uint64_t)x * 4, c);
                }
            }
        }
    }
    // The sink gets the back buffer itself, at its own size and format, not the stretched copy on
    // the desktop.
    if (PresentSink* sink = GetPresentSink())
        sink->Present(ViewOf(mBackBuffer));
    // Draw puts this count into packet.frame, so the draws between two presents carry the same
    // number.
    ++mPresents;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EvictManagedResources()
{
    Journal("Device.EvictManagedResources", {});
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSoftwareVertexProcessing(BOOL software)
{
    Journal("Device.SetSoftwareVertexProcessing", {(double)software});
    // Only a device made for mixed processing may switch.
    if (!(mBehaviour & D3DCREATE_MIXED_VERTEXPROCESSING)) {
        // A device without mixed processing accepts a request for the mode it already has and
        // refuses the other: one made for hardware answers D3D_OK to 0 and D3DERR_INVALIDCALL to
        // any other value.
        const BOOL fixed = (mBehaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? 1 : 0;
        return (software ? 1 : 0) == fixed ? D3D_OK : D3DERR_INVALIDCALL;
    }
    mState.softwareVertexProcessing = software ? 1 : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    Journal("Device.GetDisplayMode", {(double)swapChain});
    if (!mode || swapChain != 0)
        return D3DERR_INVALIDCALL;
    *mode = CurrentDisplayMode();
    return D3D_OK;
}

// ---- Frame --------------------------------------------------------------------------------------

HRESULT IDirect3DDevice9::BeginScene()
{
    Journal("Device.BeginScene", {});
    // Scenes do not nest: a second begin is refused and leaves the first one open. The draw
    // methods test the same flag and refuse outside a scene.
    if (mState.inScene)
        return D3DERR_INVALIDCALL;
    mState.inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    Journal("Device.EndScene", {});
    if (!mState.inScene)
        return D3DERR_INVALIDCALL;
    mState.inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    Journal("Device.Clear", {(double)count, (double)flags, (double)color, z, (double)stencil});
    // The arguments are checked before a surface is written, so a refused clear changes nothing.
    // Flags outside the three known ones are refused too.
    if ((count > 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !mState.depthStencil)
        return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& v = mState.viewport;
    const RECT viewport{(int32_t)v.X, (int32_t)v.Y, (int32_t)(v.X + v.Width), (int32_t)(v.Y + v.Height)};
    // A count of 0 still makes one pass, with the whole viewport as its rectangle.
    const DWORD n = count > 0 ? count : 1;
    for (DWORD i = 0; i < n; ++i) {
        RECT r = viewport;
        if (count > 0) {
            // Keeps the part of the rectangle inside the viewport. If the two do not meet, the
            // sides end up crossed, and ClipRect below turns that into an empty result.
            r.left = rects[i].left > viewport.left ? rects[i].left : viewport.left;
            r.top = rects[i].top > viewport.top ? rects[i].top : viewport.top;
            r.right = rects[i].right < viewport.right ? rects[i].right : viewport.right;
            r.bottom = rects[i].bottom < viewport.bottom ? rects[i].bottom : viewport.bottom;
        }
        if ((flags & D3DCLEAR_TARGET) && mState.renderTargets[0]) {
            RECT t = r;
            if (ClipRect(t, mState.renderTargets[0]->Width(), mState.renderTargets[0]->Height()))
                FillColour(mState.renderTargets[0], t, color);
        }
        // Clips a separate copy, since the depth surface need not have the same size as the render
        // target.
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && mState.depthStencil) {
            RECT t = r;
            if (ClipRect(t, mState.depthStencil->Width(), mState.depthStencil->Height()))
                FillDepth(mState.depthStencil, t, flags, z, stencil);
        }
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    // Unlike most methods here, the null test comes before the journal entry, because the entry
    // reads the viewport's fields.
    if (!viewport)
        return D3DERR_INVALIDCALL;
    Journal("Device.SetViewport", {(double)viewport->X, (double)viewport->Y, (double)viewport->Width,
                                   (double)viewport->Height, viewport->MinZ, viewport->MaxZ});
    const IDirect3DSurface9* target = mState.renderTargets[0];
    // The sums are 64-bit: X = 0xFFFFFFFF with Width = 1 would wrap to 0 in 32 bits and pass. A
    // viewport that reaches outside target 0 is refused and the old one stays.
    if (!target || (uint64_t)viewport->X + viewport->Width > target->Width() ||
        (uint64_t)viewport->Y + viewport->Height > target->Height())
        return D3DERR_INVALIDCALL;
    mState.viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport)
{
    Journal("Device.GetViewport", {});
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = mState.viewport;
    return D3D_OK;
}

int IDirect3DDevice9::BeginEvent(D3DCOLOR color, const char* name)
{
    Journal("Device.BeginEvent", {}, name ? name : "");
    // Answers the depth before this event, so the outermost event gets 0 and one nested inside it
    // gets 1.
    return mEventDepth++;
}

int IDirect3DDevice9::EndEvent()
{
    Journal("Device.EndEvent", {});
    // An end without a begin stays at 0 instead of going negative. The answer is the depth after
    // the event is closed.
    if (mEventDepth > 0)
        --mEventDepth;
    return mEventDepth;
}

// ---- States -------------------------------------------------------------------------------------

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    Journal("Device.SetRenderState", {(double)state, (double)value});
    // Checked after the journal entry, so refused calls are recorded as well; the value is stored
    // as given, whatever the state.
    if (state >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    mState.renderStates[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    Journal("Device.GetRenderState", {(double)state});
    if (state >= kRenderStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = mState.renderStates[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    Journal("Device.SetSamplerState", {(double)sampler, (double)type, (double)value});
    // Both numbers index a fixed table, so each is checked before the value is stored; the getter
    // applies the same bounds.
    if (sampler >= kSamplerCount || type >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    mState.samplerStates[sampler][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    Journal("Device.GetSamplerState", {(double)sampler, (double)type});
    if (sampler >= kSamplerCount || type >= kSamplerStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = mState.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    Journal("Device.SetTextureStageState", {(double)stage, (double)type, (double)value});
    if (stage >= kStageCount || type >= kStageStateCount)
        return D3DERR_INVALIDCALL;
    mState.stageStates[stage][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    Journal("Device.GetTextureStageState", {(double)stage, (double)type});
    if (stage >= kStageCount || type >= kStageStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = mState.stageStates[stage][type];
    return D3D_OK;
}

namespace {
// Points into the given state, so SetTransform writes and GetTransform reads the same three
// matrices. Null stands for a transform that is not kept.
D3DMATRIX* TransformSlot(LiveState& s, D3DTRANSFORMSTATETYPE state)
{
    switch (state) {
    case D3DTS_WORLD: return &s.world;
    case D3DTS_VIEW: return &s.view;
    case D3DTS_PROJECTION: return &s.projection;
    default: return nullptr;
    }
}
} // namespace

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    Journal("Device.SetTransform", {(double)state});
    D3DMATRIX* slot = TransformSlot(mState, state);
    if (!matrix)
        return D3DERR_INVALIDCALL;
    if (slot)
        *slot = *matrix;
    return D3D_OK;  // texture transforms are accepted and not kept
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    Journal("Device.GetTransform", {(double)state});
    // A transform without a slot reads as the identity, whatever was set for it before.
    D3DMATRIX* slot = TransformSlot(mState, state);
    if (!matrix)
        return D3DERR_INVALIDCALL;
    *matrix = slot ? *slot : Identity();
    return D3D_OK;
}

// ---- Bindings -----------------------------------------------------------------------------------

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    Journal("Device.SetTexture", {(double)stage, (double)IdOf(texture)});
    if (stage >= kTextureSlotCount)
        return D3DERR_INVALIDCALL;
    // The slot takes a reference of its own, so the caller may release the texture while it is
    // bound. Null empties the slot.
    Rebind(mState.textures[stage], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    Journal("Device.GetTexture", {(double)stage});
    if (stage >= kTextureSlotCount || !texture)
        return D3DERR_INVALIDCALL;
    *texture = mState.textures[stage];
    // The caller gets a reference and must release it. An empty slot answers D3D_OK with a null
    // pointer, whereas the render target and depth getters answer D3DERR_NOTFOUND.
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    Journal("Device.SetStreamSource", {(double)stream, (double)IdOf(buffer), (double)offset, (double)stride});
    if (stream >= 16)
        return D3DERR_INVALIDCALL;
    // The offset is not compared with the buffer's size here; Draw does that and leaves out a
    // stream whose offset lies past the end.
    Rebind(mState.streams[stream].buffer, buffer);
    mState.streams[stream].offset = offset;
    mState.streams[stream].stride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    Journal("Device.GetStreamSource", {(double)stream});
    if (stream >= 16 || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    *buffer = mState.streams[stream].buffer;
    if (*buffer)
        (*buffer)->AddRef();
    *offset = mState.streams[stream].offset;
    *stride = mState.streams[stream].stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* indices)
{
    Journal("Device.SetIndices", {(double)IdOf(indices)});
    Rebind(mState.indices, indices);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetIndices(IDirect3DIndexBuffer9** indices)
{
    Journal("Device.GetIndices", {});
    if (!indices)
        return D3DERR_INVALIDCALL;
    *indices = mState.indices;
    if (*indices)
        (*indices)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    Journal("Device.SetVertexDeclaration", {(double)IdOf(declaration)});
    Rebind(mState.declaration, declaration);
    // A declaration and an FVF code are two ways to describe the same vertices, so setting one
    // clears the other; SetFVF does the reverse.
    mState.fvf = 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    Journal("Device.GetVertexDeclaration", {});
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = mState.declaration;
    if (*declaration)
        (*declaration)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    Journal("Device.SetFVF", {(double)fvf});
    Rebind(mState.declaration, (IDirect3DVertexDeclaration9*)nullptr);
    mState.fvf = fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf)
{
    Journal("Device.GetFVF", {});
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = mState.fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    Journal("Device.SetVertexShader", {(double)IdOf(shader)});
    Rebind(mState.vertexShader, shader);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader)
{
    Journal("Device.GetVertexShader", {});
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = mState.vertexShader;
    if (*shader)
        (*shader)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    Journal("Device.SetPixelShader", {(double)IdOf(shader)});
    Rebind(mState.pixelShader, shader);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader)
{
    Journal("Device.GetPixelShader", {});
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = mState.pixelShader;
    if (*shader)
        (*shader)->AddRef();
    return D3D_OK;
}

namespace {

// A constant upload of a register file of `limit` float4 registers: journalled with its first
// sixteen values, refused past the file's end.
HRESULT SetConstants(const char* method, float (*registers)[4], UINT limit, UINT start, const float* data, UINT count)
{
    // Turning floats into text is costly for calls made this often, so it is skipped when no
    // journal is wanted. The loop tests data because a null pointer is refused only after the call
    // has been journalled.
    if (IsJournalWanted()) {
        std::string values;
        for (UINT i = 0; data && i < count * 4 && i < 16; ++i) {
            if (i)
                values += ' ';
            values += std::to_string(data[i]);
        }
        Journal(method, {(double)start, (double)count}, values);
    }
    // start + count may equal the limit: with 256 registers, start 250 takes 6 and refuses 7. The
    // 64-bit sum keeps a huge count from wrapping past the test.
    if (!data || (uint64_t)start + count > limit)
        return D3DERR_INVALIDCALL;
    // One register is four floats, hence 16 bytes for each counted register.
    std::memcpy(registers[start], data, (size_t)count * 16);
    return D3D_OK;
}

// Reads back with the bounds of SetConstants; a refused call leaves the caller's array untouched.
HRESULT GetConstants(const char* method, const float (*registers)[4], UINT limit, UINT start, float* data, UINT count)
{
    Journal(method, {(double)start, (double)count});
    if (!data || (uint64_t)start + count > limit)
        return D3DERR_INVALIDCALL;
    std::memcpy(data, registers[start], (size_t)count * 16);
    return D3D_OK;
}

} // namespace

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    // The limits passed here and in the pixel versions, 256 and 224, must match the sizes of the
    // arrays in the live state, as they are the only guard on the copy.
    return SetConstants("Device.SetVertexShaderConstantF", mState.vertexConstants, 256, start, data, count);
}

HRESULT IDirect3DDevice9::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants("Device.GetVertexShaderConstantF", mState.vertexConstants, 256, start, data, count);
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    return SetConstants("Device.SetPixelShaderConstantF", mState.pixelConstants, 224, start, data, count);
}

HRESULT IDirect3DDevice9::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants("Device.GetPixelShaderConstantF", mState.pixelConstants, 224, start, data, count);
}

// ---- Draws --------------------------------------------------------------------------------------

void IDirect3DDevice9::Draw(const char* method, std::initializer_list<double> args, DrawPacket& packet,
                            const void* upData, uint64_t upBytes)
{
    // The single entry for an accepted draw. The public draw methods journal refused calls
    // themselves and never get here, so mDraws counts accepted draws only.
    Journal(method, args);
    ++mDraws;
    // A record copies values and object ids instead of pointers, so it can still be read after the
    // state has changed and the objects are gone.
    if (IsDrawRecording()) {
        DrawRecord r;
        r.method = method;
        r.args = std::vector<double>(args);
        // The tables are stored flat: state t of sampler s is at s * kSamplerStateCount + t, and
        // the stage states follow the same pattern with kStageStateCount.
        r.renderStates.assign(mState.renderStates, mState.renderStates + kRenderStateCount);
        for (const auto& s : mState.samplerStates)
            r.samplerStates.insert(r.samplerStates.end(), s, s + kSamplerStateCount);
        for (const auto& s : mState.stageStates)
            r.stageStates.insert(r.stageStates.end(), s, s + kStageStateCount);
        for (int i = 0; i < 16; ++i) {
            r.textures[i] = IdOf(mState.textures[i]);
            r.streams[i] = {IdOf(mState.streams[i].buffer), mState.streams[i].offset, mState.streams[i].stride};
        }
        r.indices = IdOf(mState.indices);
        if (mState.declaration)
            r.declaration = mState.declaration->Elements();
        r.fvf = mState.fvf;
        r.vertexShader = IdOf(mState.vertexShader);
        r.pixelShader = IdOf(mState.pixelShader);
        r.world = mState.world;
        r.view = mState.view;
        r.projection = mState.projection;
        r.viewport = mState.viewport;
        for (int i = 0; i < 4; ++i)
            r.renderTargets[i] = IdOf(mState.renderTargets[i]);
        r.depthStencil = IdOf(mState.depthStencil);
        // The caller's vertex memory is only promised for the length of the call, so its bytes are
        // copied into the record.
        if (upData)
            r.vertexBytes.assign((const uint8_t*)upData, (const uint8_t*)upData + upBytes);
        AddDrawRecord(std::move(r));
    }
    // The packet mostly points straight into mState and the bound buffers, so a sink must take
    // what it needs before its Draw returns.
    if (DrawSink* sink = GetDrawSink()) {
        // For a draw from caller memory, stream 0 of the packet is already filled in, and bound
        // buffers must not replace it.
        if (!upData)
            for (int i = 0; i < 16; ++i) {
                const StreamBinding& s = mState.streams[i];
                // Tested before the subtraction, which would wrap to a huge size for an offset
                // past the end. An offset equal to the size gives a stream of 0 bytes.
                if (s.buffer && s.offset <= s.buffer->Size())
                    packet.streams[i] = {s.buffer->Bytes() + s.offset, s.buffer->Size() - s.offset, s.stride};
            }
        packet.declaration = mState.declaration ? mState.declaration->Elements().data() : nullptr;
        packet.fvf = mState.fvf;
        packet.vertexShader = mState.vertexShader;
        packet.pixelShader = mState.pixelShader;
        packet.vertexConstants = mState.vertexConstants;
        packet.pixelConstants = mState.pixelConstants;
        packet.renderStates = mState.renderStates;
        packet.samplerStates = mState.samplerStates;
        packet.stageStates = mState.stageStates;
        packet.textures = mState.textures;
        // Built anew for each draw, because level addresses and change counts may differ since the
        // last one.
        for (DWORD i = 0; i < kTextureSlotCount; ++i)
            packet.textureViews[i] = TextureViewOf(mState.textures[i]);
        packet.world = &mState.world;
        packet.view = &mState.view;
        packet.projection = &mState.projection;
        packet.viewport = mState.viewport;
        for (int i = 0; i < 4; ++i)
            packet.targets[i] = ViewOf(mState.renderTargets[i]);
        packet.depthStencil = ViewOf(mState.depthStencil);
        packet.frame = mPresents;
        sink->Draw(packet);
        // What the sink drew changed the targets.
        for (IDirect3DSurface9* target : mState.renderTargets)
            if (target)
                target->Storage().Touch();
        if (mState.depthStencil)
            mState.depthStencil->Storage().Touch();
    }
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    // A draw outside a scene or of an unknown primitive type is journalled here, as Draw, which
    // writes the entry otherwise, is not reached.
    if (!mState.inScene || VerticesOf(type, primitiveCount) == 0) {
        Journal("Device.DrawPrimitive", {(double)type, (double)startVertex, (double)primitiveCount});
        return D3DERR_INVALIDCALL;
    }
    DrawPacket packet;
    packet.type = type;
    packet.primitiveCount = primitiveCount;
    packet.startVertex = startVertex;
    Draw("Device.DrawPrimitive", {(double)type, (double)startVertex, (double)primitiveCount}, packet, nullptr, 0);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertexIndex, UINT minVertexIndex,
                                               UINT numVertices, UINT startIndex, UINT primitiveCount)
{
    const std::initializer_list<double> args = {(double)type, (double)baseVertexIndex, (double)minVertexIndex,
                                                (double)numVertices, (double)startIndex, (double)primitiveCount};
    // Without an index buffer this falls to 2, which has no effect because the next test refuses
    // the call.
    const uint64_t indexBytes = mState.indices && mState.indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
    // The indices read must fit the buffer: with 16-bit indices, start 6 and two listed triangles
    // need (6 + 6) * 2 = 24 bytes, so 24 pass and 22 are refused. Only the index range is checked;
    // the vertex range goes to the sink as given.
    if (!mState.inScene || !mState.indices || VerticesOf(type, primitiveCount) == 0 ||
        ((uint64_t)startIndex + VerticesOf(type, primitiveCount)) * indexBytes > mState.indices->Size()) {
        Journal("Device.DrawIndexedPrimitive", args);
        return D3DERR_INVALIDCALL;
    }
    DrawPacket packet;
    packet.type = type;
    packet.primitiveCount = primitiveCount;
    packet.baseVertexIndex = baseVertexIndex;
    packet.minVertexIndex = minVertexIndex;
    packet.numVertices = numVertices;
    packet.startIndex = startIndex;
    // Hands over the whole index buffer with its size; startIndex is not yet applied to the
    // address, so the sink has to add it.
    packet.indexBytes = mState.indices->Bytes();
    packet.indexSize = mState.indices->Size();
    packet.indexFormat = mState.indices->Format();
    Draw("Device.DrawIndexedPrimitive", args, packet, nullptr, 0);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                          UINT stride)
{
    const uint64_t vertices = VerticesOf(type, primitiveCount);
    // A stride of 0 is refused because the size of the caller's data is worked out from it.
    if (!mState.inScene || !vertexData || stride == 0 || vertices == 0) {
        Journal("Device.DrawPrimitiveUP", {(double)type, (double)primitiveCount, (double)stride});
        return D3DERR_INVALIDCALL;
    }
    DrawPacket packet;
    packet.type = type;
    packet.primitiveCount = primitiveCount;
    // The readable size follows from the draw: two listed triangles with a stride of 20 give 6 *
    // 20 = 120 bytes. The caller must supply at least that much.
    packet.streams[0] = {(const uint8_t*)vertexData, vertices * stride, stride};
    Draw("Device.DrawPrimitiveUP", {(double)type, (double)primitiveCount, (double)stride}, packet, vertexData,
         vertices * stride);
    // As on the platform, stream 0 is unbound afterwards.
    Rebind(mState.streams[0].buffer, (IDirect3DVertexBuffer9*)nullptr);
    mState.streams[0].offset = mState.streams[0].stride = 0;
    return D3D_OK;
}

// ---- Targets ------------------------------------------------------------------------------------

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    Journal("Device.GetBackBuffer", {(double)swapChain, (double)index, (double)type});
    // There is one swap chain with one back buffer, so both numbers must be 0.
    if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !surface)
        return D3DERR_INVALIDCALL;
    *surface = mBackBuffer;
    // The reference belongs to the caller, and Reset refuses until it has been released.
    mBackBuffer->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    Journal("Device.GetRenderTarget", {(double)index});
    if (index >= 4 || !surface)
        return D3DERR_INVALIDCALL;
    *surface = mState.renderTargets[index];
    // An empty slot is an error here, and the caller's pointer has been set to null by then.
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    Journal("Device.SetRenderTarget", {(double)index, (double)IdOf(surface)});
    // Target 0 can be replaced but not emptied, which the viewport line below and SetViewport
    // depend on; targets 1 to 3 accept null. A surface must have been created as a render target.
    if (index >= 4 || (index == 0 && !surface) || (surface && !(surface->Usage() & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    Rebind(mState.renderTargets[index], surface);
    // Setting target 0 makes the viewport the whole target.
    if (index == 0)
        mState.viewport = {0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    Journal("Device.GetDepthStencilSurface", {});
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = mState.depthStencil;
    // With no depth surface bound the caller gets null and D3DERR_NOTFOUND, so there is no
    // reference to release.
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    Journal("Device.SetDepthStencilSurface", {(double)IdOf(surface)});
    // Null is allowed and unbinds the depth surface; Clear then refuses the depth and stencil
    // flags.
    if (surface && !(surface->Usage() & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    Rebind(mState.depthStencil, surface);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    Journal("Device.StretchRect", {(double)IdOf(source), (double)IdOf(dest), (double)filter});
    // Copying a surface onto itself is refused, as rows could be overwritten before they are read.
    // Block formats are refused because CopyScaled addresses single texels.
    if (!source || !dest || source == dest || filter > D3DTEXF_LINEAR || IsBlockFormat(source->Format()) ||
        IsBlockFormat(dest->Format()))
        return D3DERR_INVALIDCALL;
    // Different formats are allowed between colour formats only, where a texel can be converted;
    // depth data must go to the same format.
    if (source->Format() != dest->Format() && !(IsColourFormat(source->Format()) && IsColourFormat(dest->Format())))
        return D3DERR_INVALIDCALL;
    RECT sr{0, 0, (int32_t)source->Width(), (int32_t)source->Height()};
    RECT dr{0, 0, (int32_t)dest->Width(), (int32_t)dest->Height()};
    if (sourceRect)
        sr = *sourceRect;
    if (destRect)
        dr = *destRect;
    // Kept to use ClipRect as a test: a rectangle that clipping changes reached outside its
    // surface. On a surface 64 wide, a right side of 70 becomes 64, differs from the copy and is
    // refused, not cut. Reversed and empty rectangles fail in ClipRect itself.
    const RECT sr0 = sr, dr0 = dr;
    if (!ClipRect(sr, source->Width(), source->Height()) || !ClipRect(dr, dest->Width(), dest->Height()) ||
        std::memcmp(&sr, &sr0, sizeof sr) != 0 || std::memcmp(&dr, &dr0, sizeof dr) != 0)
        return D3DERR_INVALIDCALL;
    CopyScaled(ViewOf(source), sr, ViewOf(dest), dr, filter == D3DTEXF_LINEAR);
    dest->Storage().Touch();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest)
{
    Journal("Device.GetFrontBufferData", {(double)swapChain, (double)IdOf(dest)});
    HRESULT hr;
    // An injected failure is taken before the arguments are looked at, so it is used up even by a
    // call that would have been refused.
    if (TakeInjectedFailure(Op::GetFrontBufferData, &hr))
        return hr;
    const Image& desktop = CurrentDesktop();
    // The rows are copied without scaling or conversion, so the destination must have exactly the
    // desktop's size and format.
    if (swapChain != 0 || !dest || dest->Format() != D3DFMT_A8R8G8B8 || dest->Width() != desktop.width ||
        dest->Height() != desktop.height)
        return D3DERR_INVALIDCALL;
    for (uint32_t y = 0; y < desktop.height; ++y) {
        uint8_t* row = dest->Bits() + (uint64_t)y * dest->Pitch();
        // Copies row by row because the surface's pitch may differ from the desktop's, whose rows
        // are packed at four bytes a texel.
        std::memcpy(row, desktop.pixels.data() + (size_t)y * desktop.width * 4, (size_t)desktop.width * 4);
        for (uint32_t x = 0; x < desktop.width; ++x)
            row[x * 4 + 3] = 0xFF;
    }
    return D3D_OK;
}

// ---- Creation -----------------------------------------------------------------------------------

namespace {
// The common refusals of creation: an injected failure, then the memory budget.
bool RefuseCreation(Op op, uint64_t bytes, HRESULT* hr)
{
    // hr is written only when the answer is true, so callers may read it only then. Callers
    // without a size to check pass 0 bytes.
    if (TakeInjectedFailure(op, hr))
        return true;
    if (!FitsBudget(bytes)) {
        *hr = D3DERR_OUTOFVIDEOMEMORY;
        return true;
    }
    return false;
}
} // namespace

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*)
{
    Journal("Device.CreateTexture", {(double)width, (double)height, (double)levels, (double)usage, (double)format,
                                     (double)pool});
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    HRESULT hr;
    // Passes 0 bytes because the size is worked out only after the format has been accepted; the
    // budget is tested separately below.
    if (RefuseCreation(Op::CreateTexture, 0, &hr))
        return hr;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (!GetMachine().textureFormats.count(format))
        return D3DERR_INVALIDCALL;
    uint64_t bytes = 0;
    // A zero side gives no levels and so 0 bytes, which leaves the refusal to Make.
    const uint32_t full = width && height ? FullChainLevels(width, height) : 0;
    // Adds up the levels that will exist: 0 asks for the full chain, and a count beyond the chain
    // is cut to it. A 4 by 4 texture with 4-byte texels has levels of 64, 16 and 4 bytes, 84 in
    // all.
    for (uint32_t i = 0; i < (levels == 0 ? full : levels) && i < full; ++i)
        bytes += ImageBytes(format, LevelSide(width, i), LevelSide(height, i));
    if (!FitsBudget(bytes))
        return D3DERR_OUTOFVIDEOMEMORY;
    *texture = IDirect3DTexture9::Make(width, height, levels, format, usage, pool);
    // Null from Make means it would not build such a texture, which is reported as an invalid
    // call.
    return *texture ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*)
{
    Journal("Device.CreateOffscreenPlainSurface", {(double)width, (double)height, (double)format, (double)pool});
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT hr;
    // The journal entry and the cleared result pointer come before the refusals, so a failed
    // creation is still recorded and leaves the caller with null instead of an old address.
    if (RefuseCreation(Op::CreateSurface, ImageBytes(format, width, height), &hr))
        return hr;
    *surface = IDirect3DSurface9::Make(width, height, format, 0, pool);
    return *surface ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface)
{
    Journal("Device.CreateRenderTarget", {(double)width, (double)height, (double)format});
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    HRESULT hr;
    if (RefuseCreation(Op::CreateSurface, ImageBytes(format, width, height), &hr))
        return hr;
    // Depth and block formats cannot be render targets here, since clears and copies to a target
    // write single colour texels.
    if (!IsColourFormat(format))
        return D3DERR_INVALIDCALL;
    *surface = IDirect3DSurface9::Make(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    return *surface ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void*)
{
    Journal("Device.CreateVertexBuffer", {(double)length, (double)usage, (double)fvf, (double)pool});
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    HRESULT hr;
    // The length is already in bytes, so it goes to the budget check unchanged; index buffers are
    // handled the same way.
    if (RefuseCreation(Op::CreateVertexBuffer, length, &hr))
        return hr;
    *buffer = IDirect3DVertexBuffer9::Make(length, usage, fvf, pool);
    return *buffer ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void*)
{
    Journal("Device.CreateIndexBuffer", {(double)length, (double)usage, (double)format, (double)pool});
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    HRESULT hr;
    if (RefuseCreation(Op::CreateIndexBuffer, length, &hr))
        return hr;
    *buffer = IDirect3DIndexBuffer9::Make(length, usage, format, pool);
    return *buffer ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration)
{
    Journal("Device.CreateVertexDeclaration", {});
    if (!declaration)
        return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    HRESULT hr;
    // A declaration is not charged to the memory budget, so 0 bytes are passed and an injected
    // failure is what this call looks for. Shaders do the same.
    if (RefuseCreation(Op::CreateVertexDeclaration, 0, &hr))
        return hr;
    *declaration = IDirect3DVertexDeclaration9::Make(elements);
    return *declaration ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
    Journal("Device.CreateVertexShader", {});
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    HRESULT hr;
    if (RefuseCreation(Op::CreateVertexShader, 0, &hr))
        return hr;
    // The flag tells vertex from pixel programs: false here, true in CreatePixelShader. If no
    // program is found for the function, the caller gets D3DERR_INVALIDCALL and a null shader.
    const void* program = ResolveProgram(function, false);
    if (!program)
        return D3DERR_INVALIDCALL;
    *shader = new IDirect3DVertexShader9(program);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    Journal("Device.CreatePixelShader", {});
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    HRESULT hr;
    if (RefuseCreation(Op::CreatePixelShader, 0, &hr))
        return hr;
    const void* program = ResolveProgram(function, true);
    if (!program)
        return D3DERR_INVALIDCALL;
    *shader = new IDirect3DPixelShader9(program);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps)
{
    // Answers for the first adapter, so an empty adapter list has to be refused before it is
    // indexed.
    if (!caps || GetMachine().adapters.empty())
        return D3DERR_INVALIDCALL;
    *caps = GetMachine().adapters[0].caps;
    return D3D_OK;
}

} // namespace os::d3d
