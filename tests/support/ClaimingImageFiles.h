#pragma once
// Small image files whose headers claim a large picture, for the image readers' size limit:
// each holds enough bytes to pass a reader's compression-ratio check, so only a bound on the
// decoded size refuses it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace test {

// A valid 1-bit grey PNG of width x height, every texel black, with a 2 KB comment: a 16384 x
// 16384 one is about 35 KB.
std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height);
// A baseline grey JPEG of one 8 x 8 block whose frame header claims width x height, padded with a
// comment segment to `size` bytes (at least the block's own).
std::vector<uint8_t> ClaimingJpeg(uint16_t width, uint16_t height, size_t size);

} // namespace test
