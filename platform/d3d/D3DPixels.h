#pragma once
// 3D-device stand-in: the texel work of the device itself (Clear, StretchRect, Present and
// GetFrontBufferData). Texels are read into and written from 8-bit B, G, R, A; block and bump
// formats are not converted.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {

struct Bgra {
    uint8_t b = 0, g = 0, r = 0, a = 255;
};

// Whether texels of the format can be read and written as colours here.
bool IsColourFormat(D3DFORMAT format);
Bgra ReadTexel(D3DFORMAT format, const uint8_t* texel);
void WriteTexel(D3DFORMAT format, uint8_t* texel, Bgra colour);
Bgra FromD3DColor(D3DCOLOR colour);

} // namespace os::d3d
