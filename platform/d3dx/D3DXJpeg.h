#pragma once
// JPG files through libjpeg: baseline and progressive, grey or colour, read into BGRA (alpha
// 255); written at quality 90.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3dx {

bool IsJpegFile(const uint8_t* data, size_t size);
bool ReadJpeg(const uint8_t* data, size_t size, ImageBGRA& image, ImageLimit& limit);
bool WriteJpeg(const ImageBGRA& image, std::vector<uint8_t>& out);

} // namespace os::d3dx
