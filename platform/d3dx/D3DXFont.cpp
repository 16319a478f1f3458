/*
 * Creates fonts that only record their description, and counts the live ones in a global that the
 * constructor raises and the destructor lowers. A font starts with one reference and deletes
 * itself in Release.
 */
#include "platform/d3dx/D3DXFont.h"

#include <string>

#include "platform/os/OsCallLog.h"

namespace os::d3dx {

using namespace os::d3d;

namespace {

std::atomic<int> gLiveFonts{0};

} // namespace

ID3DXFont::ID3DXFont(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc) : mpDevice(device), mDesc(desc)
{
    ++gLiveFonts;
}

ID3DXFont::~ID3DXFont() { --gLiveFonts; }

// The result of the atomic decrement is kept in a local, so only one caller sees 0 and mRefs is
// not read after the delete.
uint32_t ID3DXFont::Release()
{
    const uint32_t refs = --mRefs;
    if (refs == 0)
        delete this;
    return refs;
}

HRESULT ID3DXFont::GetDesc(D3DXFONT_DESCA* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    return D3D_OK;
}

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, int32_t height, UINT width, UINT weight, UINT mipLevels,
                        BOOL italic, DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                        const char* faceName, LPD3DXFONT* font)
{
    // Cleared before the checks, so a call that fails for want of a device still leaves a null
    // font.
    if (font)
        *font = nullptr;
    if (!device || !font)
        return D3DERR_INVALIDCALL;
    D3DXFONT_DESCA desc;
    desc.Height = height;
    desc.Width = width;
    desc.Weight = weight;
    desc.MipLevels = mipLevels;
    desc.Italic = italic;
    desc.CharSet = (uint8_t)charSet;
    desc.OutputPrecision = (uint8_t)outputPrecision;
    desc.Quality = (uint8_t)quality;
    desc.PitchAndFamily = (uint8_t)pitchAndFamily;
    // FaceName starts zeroed and its last byte is not written, so the name stays terminated; a
    // null name stays empty.
    for (size_t i = 0; faceName && faceName[i] && i + 1 < sizeof(desc.FaceName); ++i)
        desc.FaceName[i] = faceName[i];
    if (IsCallRecordingWanted())
        RecordCall("D3DXCreateFontA " + std::to_string(height) + " " + desc.FaceName);
    *font = new ID3DXFont(device, desc);
    return D3D_OK;
}

int GetLiveFontCount() { return gLiveFonts.load(); }

} // namespace os::d3dx
