#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3dx {

bool DetectImageFile(const void*, size_t, D3DXIMAGE_FILEFORMAT*) { return false; }

bool ReadImageFile(const void*, size_t, ImageBGRA&, D3DXIMAGE_FILEFORMAT*) { return false; }

bool WriteImageFile(const ImageBGRA&, D3DXIMAGE_FILEFORMAT, bool, std::vector<uint8_t>&) { return false; }

} // namespace os::d3dx
