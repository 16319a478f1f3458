#pragma once
// Texel access for the texture tests: fill level 0 of a K5Texture from a function of (x, y),
// read a texel back, and find a console line.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/device/K5Texture.h"
#include "support/ConsoleCapture.h"

namespace test {

using Texel = std::array<uint8_t, 4>;  // B, G, R, A (or the level's own first four bytes)

// Writes `bytes` bytes per texel from the function into every texel of the level.
inline void FillLevel(K5Texture& texture, uint32_t level, uint32_t bytes,
                      const std::function<Texel(uint32_t, uint32_t)>& texel)
{
    uint32_t width = 0, height = 0;
    texture.GetLevelSize(level, &width, &height);
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture.LockRect(&pitch, level));
    ASSERT_NE(bits, nullptr);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Texel t = texel(x, y);
            std::memcpy(bits + (size_t)y * pitch + (size_t)x * bytes, t.data(), bytes);
        }
    texture.UnlockRect(level);
}

// A width x height A8R8G8B8 texture of one level filled from the function.
inline void MakeA8R8G8B8(K5Texture& texture, uint32_t width, uint32_t height,
                         const std::function<Texel(uint32_t, uint32_t)>& texel)
{
    ASSERT_TRUE(texture.CreateWithFormat(width, height, os::d3d::D3DFMT_A8R8G8B8));
    ASSERT_EQ(texture.mD3DFormat, os::d3d::D3DFMT_A8R8G8B8);
    FillLevel(texture, 0, 4, texel);
}

// The first `bytes` bytes of a texel (the rest zero).
inline Texel ReadTexel(K5Texture& texture, uint32_t x, uint32_t y, uint32_t bytes = 4, uint32_t level = 0)
{
    Texel t{};
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture.LockRect(&pitch, level));
    if (!bits) {
        ADD_FAILURE() << "level " << level << " does not lock";
        return t;
    }
    std::memcpy(t.data(), bits + (size_t)y * pitch + (size_t)x * bytes, bytes);
    texture.UnlockRect(level);
    return t;
}

inline Texel Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { return Texel{b, g, r, a}; }

// The lines since the mark whose text is exactly `text`.
inline std::vector<ConsoleLine> LinesWithText(const ConsoleCapture& capture, size_t mark, const std::string& text)
{
    std::vector<ConsoleLine> found;
    for (const ConsoleLine& line : capture.LinesSince(mark))
        if (line.text == text)
            found.push_back(line);
    return found;
}

} // namespace test
