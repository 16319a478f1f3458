/*
 * Recognises an image file from its bytes, hands it to the matching codec, and does the reverse
 * for writing. An ImageLimit travels with each read: the codecs pass it to SizeImage, which sets
 * the sides and allocates the texels only if Admits agrees. Reading and writing both work on local
 * buffers and move the result out on success.
 */
#include "platform/d3dx/D3DXImageFiles.h"

#include <new>

#include "platform/d3dx/D3DXBmp.h"
#include "platform/d3dx/D3DXJpeg.h"
#include "platform/d3dx/D3DXPng.h"
#include "platform/d3dx/D3DXTga.h"

namespace os::d3dx {

namespace {
// With round set, 300 becomes 512 and 512 stays. The 64-bit type lets sides above 2^31 reach 2^32
// instead of wrapping to 0 and looping forever.
uint64_t RoundedSide(uint32_t side, bool round)
{
    uint64_t p = 1;
    while (round && p < side)
        p <<= 1;
    return round ? p : side;
}
} // namespace

bool ImageLimit::Admits(uint32_t width, uint32_t height)
{
    // With both sides rounded, 9000x5000 counts as 16384x8192 and exceeds the default limit,
    // though its own 45,000,000 texels would fit. The unrounded test still matters: two sides
    // rounded to 2^32 multiply to 0 in 64 bits.
    if (RoundedSide(width, roundWidth) * RoundedSide(height, roundHeight) <= maxTexels &&
        uint64_t(width) * height <= maxTexels)
        return true;
    refusedWidth = width;
    refusedHeight = height;
    return false;
}

bool SizeImage(ImageBGRA& image, uint32_t width, uint32_t height, bool hasAlpha, ImageLimit& limit)
{
    // The side range is tested first, so a side outside it fails without touching refusedWidth and
    // refusedHeight.
    if (width < 1 || height < 1 || width > kImageFileMaxSide || height > kImageFileMaxSide ||
        !limit.Admits(width, height))
        return false;
    image.width = width;
    image.height = height;
    image.hasAlpha = hasAlpha;
    image.texels.assign(uint64_t(width) * height * 4, 0);
    return true;
}

bool IsWholeImage(const ImageBGRA& image)
{
    if (image.width < 1 || image.height < 1 || image.width > kImageFileMaxSide || image.height > kImageFileMaxSide)
        return false;
    return image.texels.size() == uint64_t(image.width) * image.height * 4;
}

bool DetectImageFile(const void* data, size_t size, D3DXIMAGE_FILEFORMAT* format)
{
    if (!data)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    D3DXIMAGE_FILEFORMAT found;
    if (IsBmpFile(bytes, size))
        found = D3DXIFF_BMP;
    else if (IsPngFile(bytes, size))
        found = D3DXIFF_PNG;
    else if (IsJpegFile(bytes, size))
        found = D3DXIFF_JPG;
    else if (IsTgaFile(bytes, size))  // no signature: only a plausible header, so asked last
        found = D3DXIFF_TGA;
    else
        return false;
    if (format)
        *format = found;
    return true;
}

bool ReadImageFile(const void* data, size_t size, ImageBGRA& image, D3DXIMAGE_FILEFORMAT* format, ImageLimit* limit)
{
    // Stands in when the caller passes no limit; the refused sides are then lost with it.
    ImageLimit defaultLimit;
    ImageLimit& within = limit ? *limit : defaultLimit;
    D3DXIMAGE_FILEFORMAT found;
    if (!DetectImageFile(data, size, &found))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Decoding goes to a local, so a file that fails halfway leaves the caller's image and format
    // unchanged.
    ImageBGRA decoded;
    bool ok = false;
    try {
        switch (found) {
        case D3DXIFF_BMP: ok = ReadBmp(bytes, size, decoded, within); break;
        case D3DXIFF_PNG: ok = ReadPng(bytes, size, decoded, within); break;
        case D3DXIFF_JPG: ok = ReadJpeg(bytes, size, decoded, within); break;
        case D3DXIFF_TGA: ok = ReadTga(bytes, size, decoded, within); break;
        default: break;
        }
    } catch (const std::bad_alloc&) {
        ok = false;  // a picture too large for this machine is a file we cannot read
    }
    if (!ok)
        return false;
    image = std::move(decoded);
    if (format)
        *format = found;
    return true;
}

// Only TGA and PNG receive keepAlpha. On failure, including running out of memory, out keeps its
// former contents.
bool WriteImageFile(const ImageBGRA& image, D3DXIMAGE_FILEFORMAT format, bool keepAlpha, std::vector<uint8_t>& out)
{
    if (!IsWholeImage(image))
        return false;
    std::vector<uint8_t> bytes;
    bool ok = false;
    try {
        switch (format) {
        case D3DXIFF_BMP: ok = WriteBmp(image, bytes); break;
        case D3DXIFF_TGA: ok = WriteTga(image, keepAlpha, bytes); break;
        case D3DXIFF_PNG: ok = WritePng(image, keepAlpha, bytes); break;
        case D3DXIFF_JPG: ok = WriteJpeg(image, bytes); break;
        default: break;
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok)
        return false;
    out = std::move(bytes);
    return true;
}

} // namespace os::d3dx
