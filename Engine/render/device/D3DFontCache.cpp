/*
 * Keeps one Direct3D font for each pair of face name and point size, made on first request and
 * shared afterwards. A miss adds an entry, which measures its height against the screen, lets GDI
 * resolve the description and creates the D3DX font from the result. The list owns the entries:
 * releasing all fonts deletes them, so pointers handed out earlier must be looked up again.
 */
#include "render/device/D3DFontCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "platform/d3dx/D3DXFont.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"

using namespace os;

LinkedList<D3DFontEntry>& GetD3DFontList()
{
    static LinkedList<D3DFontEntry> sList;
    return sList;
}

LOGFONTA D3DFontEntry::MakeLogFont(const String& faceName, int32_t pointSize)
{
    LOGFONTA logFont;
    // Tenths of a point; the product is kept inside 32 bits.
    logFont.lfHeight = (int32_t)std::clamp<int64_t>((int64_t)pointSize * 10, INT32_MIN, INT32_MAX);
    logFont.lfCharSet = DEFAULT_CHARSET;
    // A longer name is cut to leave room for the terminator; the entry's key keeps the full name.
    const size_t chars = std::min(faceName.size(), kMaxFaceChars);
    std::memcpy(logFont.lfFaceName, faceName.data(), chars);
    logFont.lfFaceName[chars] = '\0';
    return logFont;
}

bool D3DFontEntry::Create(const String& faceName, int32_t pointSize)
{
    mFaceName = faceName;
    mPointSize = pointSize;
    LOGFONTA logFont = MakeLogFont(faceName, pointSize);

    // The height in logical units of the screen, negative: the font's character height.
    HDC screen = GetDC(nullptr);
    POINT points[2];
    // 720 is 72 points per inch times the tenths in lfHeight: 12 points give 120, and at 96 dpi 96
    // * 120 / 720 = 16 pixels.
    points[0].y = MulDiv(GetDeviceCaps(screen, LOGPIXELSY), logFont.lfHeight, 720);
    DPtoLP(screen, &points[0], 1);
    DPtoLP(screen, &points[1], 1);
    ReleaseDC(nullptr, screen);
    // Subtracting in 64 bits cannot overflow, and the cap lets the negated value fit in 32 bits.
    logFont.lfHeight = -(int32_t)std::min<int64_t>(std::llabs((int64_t)points[0].y - points[1].y), INT32_MAX);

    HFONT gdiFont = CreateFontIndirectA(&logFont);
    LOGFONTA made;
    // GetObjectA returns the bytes it wrote; anything but a full structure leaves the font null,
    // and Create fails.
    const bool described = gdiFont && GetObjectA(gdiFont, (int)sizeof(made), &made) == (int)sizeof(made);
    os::d3dx::ID3DXFont* font = nullptr;
    if (described)
        os::d3dx::D3DXCreateFontA(RenderSettings::Get().mpDevice, made.lfHeight, (os::d3d::UINT)made.lfWidth,
                                  (os::d3d::UINT)made.lfWeight, 1, made.lfItalic, made.lfCharSet, made.lfOutPrecision,
                                  ANTIALIASED_QUALITY, made.lfPitchAndFamily, made.lfFaceName, &font);
    // The GDI font served only to fill `made`, which is a copy.
    if (gdiFont)
        DeleteObject(gdiFont);
    mpFont = font;
    return mpFont != nullptr;
}

D3DFontEntry* FindOrCreateD3DFont(const String& faceName, int32_t pointSize)
{
    LinkedList<D3DFontEntry>& list = GetD3DFontList();
    for (D3DFontEntry* e = list.GetHead(); e; e = LinkedList<D3DFontEntry>::Next(e))
        if (e->mPointSize == pointSize && e->mFaceName == faceName)
            return e;
    auto* entry = new D3DFontEntry;
    list.AddTail(entry);
    if (entry->Create(faceName, pointSize))
        return entry;
    ConsoleOut(kConsoleLevelNotice, "Render") << "Font \"" << faceName << "\" " << pointSize
                                              << " could not be made\n";
    // The entry was linked before Create ran, so it is unlinked before deletion; a later request
    // tries again.
    list.Remove(entry);
    delete entry;
    return nullptr;
}

void ReleaseAllD3DFonts()
{
    render_device::JournalStep("ReleaseAllD3DFonts");
    LinkedList<D3DFontEntry>& list = GetD3DFontList();
    // Takes the head afresh each time, as the deleted entry's link cannot be followed.
    while (D3DFontEntry* entry = list.GetHead()) {
        if (entry->mpFont)
            entry->mpFont->Release();
        entry->mpFont = nullptr;
        list.Remove(entry);
        delete entry;
    }
}
