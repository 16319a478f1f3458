#pragma once
// Image library stand-in: DDS files, our own reader and writer. The public 128-byte header (no
// extension header), 2D textures with their mip levels; a four-character code for DXT, bit
// masks (with the bump flags) for the other formats. The reader takes hostile input: sides
// 1..16384, at most the full chain of levels, every level's bytes present, pitch fields ignored;
// unknown formats, cube maps and volumes are refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/D3DTypes.h"

namespace os::d3dx {

constexpr uint32_t kDdsMaxSide = 16384;
constexpr size_t kDdsHeaderBytes = 128;  // magic and header

// A DDS image: its format, sizes and levels. Level i holds the format's bytes of
// LevelSide(width, i) x LevelSide(height, i), rows packed (block rows for DXT).
struct DdsImage {
    os::d3d::D3DFORMAT format = os::d3d::D3DFMT_UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint8_t>> levels;
};

// Whether the bytes start with the DDS magic.
bool IsDdsFile(const void* data, size_t size);
// Reads the header only (format, sizes, level count) after checking that every level's bytes
// are present; `levels` stays empty. False with a reason in `error` for anything refused.
bool ReadDdsInfo(const void* data, size_t size, DdsImage& info, std::string* error);
// The same from the first `headBytes` bytes of a DDS file of `size` bytes (at least the header):
// the level bytes are counted against `size`.
bool ReadDdsHeader(const void* data, size_t headBytes, uint64_t size, DdsImage& info, std::string* error);
// Reads the whole image.
bool ReadDds(const void* data, size_t size, DdsImage& image, std::string* error);
// Writes the image; false for a format DDS does not carry here or levels of the wrong size.
bool WriteDds(const DdsImage& image, std::vector<uint8_t>& out);

} // namespace os::d3dx
