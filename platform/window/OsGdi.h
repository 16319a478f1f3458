#pragma once
// Window stand-in, the drawing-interface part the font cache uses: device contexts of the screen
// and of windows, the screen's pixels per inch (96), the mapping from device to logical units
// (the identity), and font objects that give back the LOGFONT they were made from. Nothing is
// drawn. Font objects are counted so tests can see that each one made is deleted.
#include <cstdint>

#include "platform/window/OsWindow.h"

namespace os {

struct DeviceContextTag;
using HDC = DeviceContextTag*;
struct GdiObjectTag;
using HGDIOBJ = GdiObjectTag*;
using HFONT = HGDIOBJ;

constexpr int LF_FACESIZE = 32;
// GetDeviceCaps indexes.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t ANTIALIASED_QUALITY = 4;

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

struct LOGFONTA {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

// The context of a window's client area, or of the screen for a null window; null for a window
// that does not exist. ReleaseDC answers 1 for a context GetDC gave, else 0.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// LOGPIXELSX and LOGPIXELSY answer 96; other indexes and unknown contexts answer 0.
int GetDeviceCaps(HDC dc, int index);
// number x numerator / denominator in 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit 32 bits.
int MulDiv(int number, int numerator, int denominator);
// Device to logical units: the identity on every context; false for an unknown context or a
// negative count.
bool DPtoLP(HDC dc, POINT* points, int count);

// A font object holding a copy of the LOGFONT (its face name cut to 31 characters); null for a
// null argument. Journalled as "CreateFontIndirectA" with the height and the face name.
HFONT CreateFontIndirectA(const LOGFONTA* font);
// For a font object and a size of at least sizeof(LOGFONTA): copies its LOGFONT out and answers
// sizeof(LOGFONTA); with a null buffer answers that size; else 0.
int GetObjectA(HGDIOBJ object, int size, void* buffer);
// Deletes a font object; false for anything else. Journalled as "DeleteObject".
bool DeleteObject(HGDIOBJ object);

// Tests: font objects alive and device contexts not yet released.
int GetLiveFontObjectCount();
int GetOpenDeviceContextCount();

} // namespace os
