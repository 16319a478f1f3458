// Reads the input as an image file: recognised by its content, then decoded. A picture that
// decodes is small enough here to be written as PNG with alpha and read again, which must give
// the same texels. A PNG input is read a second time with every chunk checksum made right, so
// that mutations reach the image data instead of stopping at the first checksum. Nothing may
// crash, leak or read outside the input.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3dx/D3DXImageFiles.h"

namespace {

using namespace os::d3dx;

void ReadOne(const uint8_t* data, size_t size)
{
    D3DXIMAGE_FILEFORMAT format;
    if (!DetectImageFile(data, size, &format))
        return;
    ImageBGRA image;
    if (!ReadImageFile(data, size, image, &format))
        return;
    if (uint64_t(image.width) * image.height > 4096)
        return;
    std::vector<uint8_t> png;
    ImageBGRA again;
    if (!WriteImageFile(image, D3DXIFF_PNG, true, png) || !ReadImageFile(png.data(), png.size(), again, nullptr) ||
        again.texels != image.texels)
        std::abort();
}

uint32_t BigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Rewrites the checksum of every whole chunk; false when there was nothing to change.
bool FixPngChecksums(std::vector<uint8_t>& png)
{
    bool changed = false;
    size_t at = 8;
    while (png.size() - at >= 12) {
        const uint64_t length = BigEndian(&png[at]);
        if (length > png.size() - at - 12)
            break;
        const size_t crcAt = at + 8 + size_t(length);
        const uint32_t crc = uint32_t(crc32(0, &png[at + 4], uInt(length + 4)));
        if (BigEndian(&png[crcAt]) != crc) {
            for (int i = 0; i < 4; ++i)
                png[crcAt + i] = uint8_t(crc >> (24 - 8 * i));
            changed = true;
        }
        at = crcAt + 4;
    }
    return changed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadOne(data, size);
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
        std::vector<uint8_t> fixed(data, data + size);
        if (FixPngChecksums(fixed))
            ReadOne(fixed.data(), fixed.size());
    }
    return 0;
}
