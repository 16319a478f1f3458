#pragma once
// RGBA colour of four floats, nominally 0 to 1; values outside that range are kept as they are.
#include <cstddef>

#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float inR, float inG, float inB, float inA) : r(inR), g(inG), b(inB), a(inA) {}

    bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const Color& c) const { return !(*this == c); }

    // Equal only when all four floats are exactly equal.
    bool IsEquivalent(const Color& other) const { return *this == other; }

    // Text form "%f,%f,%f,%f" of r, g, b, a and its lenient reader: each channel is a decimal
    // number at the start of the remaining text, then the text up to and including the next ","
    // is dropped (without a further "," the rest reads the same number again).
    String ToString() const;
    void FromString(const char* text);
    void FromString(const String& text) { FromString(text.c_str()); }

    // Type description: members, class flags and installed operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Color, "class Color");
