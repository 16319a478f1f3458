#pragma once
// The text fonts of the image library made from a face name and a point size, kept in one
// process-wide list so that each face and size is made once. The device drops them all when it
// is created, reset or shut down (ReleaseAllD3DFonts). No engine flow asks for one; tools do.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/string/String.h"
#include "platform/window/OsGdi.h"

namespace os::d3dx {
class ID3DXFont;
}

struct D3DFontEntry : ListNode<D3DFontEntry> {
    // Longest face name given to the drawing interface.
    static constexpr size_t kMaxFaceChars = 31;

    String mFaceName;
    int32_t mPointSize = 0;
    os::d3dx::ID3DXFont* mpFont = nullptr;  // one reference

    // Stores face and size and makes the font: a LOGFONT of the face at size x 10 tenths of a
    // point becomes a font object of the screen's logical height, whose LOGFONT, read back, gives
    // the library font's arguments (antialiased quality, one mip level); the font object is
    // deleted again. False when no library font could be made.
    bool Create(const String& faceName, int32_t pointSize);

    // The LOGFONT the font object is made from: all zero but the height in tenths of a point,
    // the default character set and the face (at most kMaxFaceChars characters).
    static os::LOGFONTA MakeLogFont(const String& faceName, int32_t pointSize);
};

// The list of entries (head, tail and count), appended at the tail.
LinkedList<D3DFontEntry>& GetD3DFontList();

// The entry of an equal face name (same length and bytes) and size, else a new one appended with
// its font made; null (with a "Render" line, nothing kept) when the font cannot be made.
D3DFontEntry* FindOrCreateD3DFont(const String& faceName, int32_t pointSize);

// From the head: releases each entry's font, unlinks the entry and deletes it.
void ReleaseAllD3DFonts();
