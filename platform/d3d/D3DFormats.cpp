/*
 * Answers size questions about texture and buffer formats from one table. FindFormat searches it
 * in order, and the other format functions go through it, so a format missing from the table is
 * unknown to them too. ImageBytes multiplies RowPitch by PitchRows, and a zero pitch makes an
 * unknown format zero bytes. The mip chain helpers need no format.
 */
#include "platform/d3d/D3DFormats.h"

namespace os::d3d {

namespace {
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, false}, {D3DFMT_X8R8G8B8, 4, false}, {D3DFMT_R8G8B8, 3, false},
    {D3DFMT_A8B8G8R8, 4, false}, {D3DFMT_X8B8G8R8, 4, false}, {D3DFMT_R5G6B5, 2, false},
    {D3DFMT_X1R5G5B5, 2, false}, {D3DFMT_A1R5G5B5, 2, false}, {D3DFMT_A4R4G4B4, 2, false},
    {D3DFMT_A8, 1, false},       {D3DFMT_L8, 1, false},       {D3DFMT_A8L8, 2, false},
    {D3DFMT_V8U8, 2, false},     {D3DFMT_L6V5U5, 2, false},   {D3DFMT_X8L8V8U8, 4, false},
    {D3DFMT_DXT1, 8, true},      {D3DFMT_DXT2, 16, true},     {D3DFMT_DXT3, 16, true},
    {D3DFMT_DXT4, 16, true},     {D3DFMT_DXT5, 16, true},     {D3DFMT_D24S8, 4, false},
    {D3DFMT_INDEX16, 2, false},  {D3DFMT_INDEX32, 4, false},
};
} // namespace

const FormatInfo* FindFormat(D3DFORMAT format)
{
    for (const FormatInfo& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

bool IsKnownFormat(D3DFORMAT format) { return FindFormat(format) != nullptr; }

bool IsBlockFormat(D3DFORMAT format)
{
    const FormatInfo* f = FindFormat(format);
    return f && f->block;
}

uint64_t RowPitch(D3DFORMAT format, uint32_t width)
{
    const FormatInfo* f = FindFormat(format);
    if (!f)
        return 0;
    // Block counts round up: a DXT1 row 5 texels wide takes (5 + 3) / 4 = 2 blocks of 8 bytes, so
    // 16.
    return f->block ? (uint64_t)((width + 3u) / 4u) * f->bytes : (uint64_t)width * f->bytes;
}

uint32_t PitchRows(D3DFORMAT format, uint32_t height)
{
    return IsBlockFormat(format) ? (height + 3u) / 4u : height;
}

uint64_t ImageBytes(D3DFORMAT format, uint32_t width, uint32_t height)
{
    return RowPitch(format, width) * PitchRows(format, height);
}

uint32_t LevelSide(uint32_t side, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the test first.
    const uint32_t s = level >= 32 ? 0 : side >> level;
    return s == 0 ? 1 : s;
}

uint32_t FullChainLevels(uint32_t width, uint32_t height)
{
    uint32_t largest = width > height ? width : height;
    uint32_t levels = 1;
    // 1024x768 halves 1024 ten times, giving 11 levels.
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace os::d3d
