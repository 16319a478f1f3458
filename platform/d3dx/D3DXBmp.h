#pragma once
// BMP files: read 24 and 32 bits, plain or with bit fields, either row order; written as 24 bits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3dx {

bool IsBmpFile(const uint8_t* data, size_t size);
bool ReadBmp(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit);
bool WriteBmp(const ImageBGRA& image, std::vector<uint8_t>& out);

} // namespace os::d3dx
