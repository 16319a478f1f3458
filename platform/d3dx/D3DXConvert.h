#pragma once
// Image library stand-in: texels of every format with memory to and from 8-bit B, G, R, A
// (single texels through the device's own conversions in D3DPixels.h, blocks through
// D3DXDxt.h). The bump formats V8U8, L6V5U5 and X8L8V8U8 are only copied within their own
// format: converting into or out of them is refused.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3dx {

// Whether texels of the format convert to and from colours (colour and DXT formats).
bool CanConvert(os::d3d::D3DFORMAT format);
// Whether the format keeps an alpha channel.
bool HasAlpha(os::d3d::D3DFORMAT format);

// Reads width x height texels of `format` (rows `pitch` bytes apart; block rows for DXT) into
// `image`. False for a format that does not convert.
bool ReadTexels(os::d3d::D3DFORMAT format, const uint8_t* bits, uint64_t pitch, uint32_t width, uint32_t height,
                ImageBGRA& image);
// Writes the whole image as texels of `format`. False for a format that does not convert.
bool WriteTexels(const ImageBGRA& image, os::d3d::D3DFORMAT format, uint8_t* bits, uint64_t pitch,
                 DxtEncoder encoder);

// A black, transparent image of the size.
ImageBGRA MakeImage(uint32_t width, uint32_t height);

} // namespace os::d3dx
