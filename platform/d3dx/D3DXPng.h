#pragma once
// PNG files through libpng: every colour type and depth read into 8-bit BGRA; written as 8-bit
// RGB, or RGBA with alpha.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3dx {

bool IsPngFile(const uint8_t* data, size_t size);
bool ReadPng(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit);
bool WritePng(const ImageBGRA& image, bool keepAlpha, std::vector<uint8_t>& out);

} // namespace os::d3dx
