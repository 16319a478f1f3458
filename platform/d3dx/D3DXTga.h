#pragma once
// TGA files: read types 2 (true colour), 3 (grey) and 10 (run-length true colour) with 8, 24 or
// 32 bits and either origin; written as type 2 with 24 bits, or 32 with alpha.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3dx {

// TGA has no signature: this answers whether the bytes start with a plausible header.
bool IsTgaFile(const uint8_t* data, size_t size);
bool ReadTga(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit);
bool WriteTga(const ImageBGRA& image, bool keepAlpha, std::vector<uint8_t>& out);

} // namespace os::d3dx
