#pragma once
// Hashing and comparing byte strings with A to Z counted as a to z (the ASCII case map of
// String::LowerCaseCopy; bytes 0x80 and above stay as they are), eight bytes at a time and
// without making a lower-cased copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace NoCase {

// The eight bytes with A to Z lowered: a byte of 0x41..0x5A gains 0x20, any other is kept.
inline uint64_t Lower8(uint64_t w)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t low7 = w & (0x7F * kOnes);
    // The top bit of each byte: set from 'A' up, and set past 'Z'; bytes with the top bit of
    // their own never count.
    const uint64_t fromA = low7 + (0x80 - 'A') * kOnes;
    const uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const uint64_t upper = (fromA ^ pastZ) & ~w & (0x80 * kOnes);
    return w | (upper >> 2);
}

inline uint64_t Load8(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint64_t Load4(const char* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A text of fewer than eight bytes as one word holding each of its bytes (some twice); equal
// lengths put equal bytes in equal places. Whole loads only: a word put together from single
// bytes in memory would be read back before the stores reach it.
inline uint64_t Short(const char* p, size_t n)
{
    if (n >= 4)
        return Load4(p) | (Load4(p + n - 4) << 32);
    const auto byte = [p](size_t i) { return (uint64_t)(unsigned char)p[i]; };
    return byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
}

inline uint64_t Mix(uint64_t a, uint64_t b)
{
    const unsigned __int128 product = (unsigned __int128)a * b;
    return (uint64_t)product ^ (uint64_t)(product >> 64);
}

// The text is read as whole words from its start, then as its last eight bytes (which may
// overlap the words before); a shorter text as one word.
template <class Step>
inline bool ForEachWord(std::string_view text, Step step)
{
    const char* p = text.data();
    const size_t n = text.size();
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (!step(Load8(p + i), i))
                return false;
        return step(Load8(p + n - 8), n - 8);
    }
    return n == 0 || step(Short(p, n), 0);
}

// The hash of the lower-cased text; texts equal but for letter case hash alike.
inline uint64_t Hash(std::string_view text)
{
    constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
    constexpr uint64_t kStep = 0xA0761D6478BD642Full;
    uint64_t h = kSeed ^ text.size();
    ForEachWord(text, [&h](uint64_t w, size_t) {
        h = Mix(h ^ Lower8(w), kStep);
        return true;
    });
    return Mix(h, kSeed);
}

// Whether the two texts are equal once lower-cased.
inline bool Equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const char* q = b.data();
    const size_t n = b.size();
    return ForEachWord(a, [q, n](uint64_t w, size_t at) {
        const uint64_t other = n >= 8 ? Load8(q + at) : Short(q, n);
        return Lower8(w) == Lower8(other);
    });
}

} // namespace NoCase
