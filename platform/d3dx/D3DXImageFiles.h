#pragma once
// Image and maths library stand-in, image files: BMP, TGA, PNG and JPG read from memory into
// 8-bit BGRA texels and written from them. Files are recognised by their content, never by a
// name. Every reader takes hostile input: a bad file answers false and reads nothing outside
// the given bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace os::d3dx {

// The library's file formats, with their published numbers.
enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

// A decoded picture: rows top-down, 4 bytes per texel in the order B, G, R, A, no padding.
struct ImageBGRA {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;  // whether the file carried an alpha channel
    std::vector<uint8_t> texels;
};

// The most texels a decoded picture may hold (256 MiB of texels). Sides and compression ratios
// alone do not bound it: a small file may claim 16384 x 16384.
constexpr uint64_t kImageFileMaxTexels = 64ull << 20;

// What a reader may decode, checked from the file's header before the texels are allocated: at
// most maxTexels texels, counted with a side rounded up to a power of two where the texture made
// from the picture rounds it so (it takes that many). A refused picture leaves its sides in
// refusedWidth and refusedHeight.
struct ImageLimit {
    uint64_t maxTexels = kImageFileMaxTexels;
    bool roundWidth = false;
    bool roundHeight = false;
    uint32_t refusedWidth = 0;
    uint32_t refusedHeight = 0;

    bool Admits(uint32_t width, uint32_t height);
};

// Which of BMP, TGA, PNG or JPG the bytes hold; false for anything else (DDS included).
bool DetectImageFile(const void* data, size_t size, D3DXIMAGE_FILEFORMAT* format);
// Decodes a BMP, TGA, PNG or JPG file within the limit (the default one when null).
bool ReadImageFile(const void* data, size_t size, ImageBGRA& image, D3DXIMAGE_FILEFORMAT* format,
                   ImageLimit* limit = nullptr);
// Encodes BMP (24 bits), TGA (type 2, 24 bits, or 32 with keepAlpha), PNG (RGB, or RGBA with
// keepAlpha) or JPG (quality 90). Other formats answer false.
bool WriteImageFile(const ImageBGRA& image, D3DXIMAGE_FILEFORMAT format, bool keepAlpha, std::vector<uint8_t>& out);

// Shared by the codecs: the largest side a file may give, and the sizing of a decoded picture
// (sides 1..kImageFileMaxSide and within the limit, texels zeroed; false outside).
constexpr uint32_t kImageFileMaxSide = 16384;
bool SizeImage(ImageBGRA& image, uint32_t width, uint32_t height, bool hasAlpha, ImageLimit& limit);
// Whether a picture can be written: sides in range and exactly width x height x 4 bytes.
bool IsWholeImage(const ImageBGRA& image);

} // namespace os::d3dx
