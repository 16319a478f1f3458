#pragma once
// Pictures that tests write for people to look at, and read back: PNG files through libpng
// (8-bit B, G, R, A texels, rows from the top). Output goes below the build folder the test
// program belongs to: build/<kind>/test-output/<Suite.Test>/.
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// The path of `file` in the running test's output folder, made when missing.
std::string TestOutputPath(const std::string& file);

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& bgra);
bool ReadPng(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint8_t>* bgra);

} // namespace test
