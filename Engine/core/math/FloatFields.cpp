/*
 * Converts float arrays to comma-separated text or little-endian bytes, and back. Parse steps from
 * comma to comma and leaves each number to ReadNumber, which marks out its span before strtod
 * converts it. The byte routines shift a uint32_t, so the stored order does not depend on the
 * host.
 */
#include "core/math/FloatFields.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace FloatFields {

String Format(const float* values, int count)
{
    String text;
    char buffer[64];
    for (int i = 0; i < count; ++i) {
        // The widest "%f" of a float is 47 characters (-3.4e38 with six decimals).
        int length = std::snprintf(buffer, sizeof(buffer), i == 0 ? "%f" : ",%f", (double)values[i]);
        if (length > 0)
            text.append(buffer, (size_t)length < sizeof(buffer) ? (size_t)length : sizeof(buffer) - 1);
    }
    return text;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

static bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Accepts less than strtod would: "inf" and "nan" give 0, and "0x10" stops at the x and gives 0.
float ReadNumber(const char* text)
{
    if (!text)
        return 0.0f;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers while "-" or "."
    // gives 0.
    int digits = 0;
    while (IsDigit(*p)) {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0f;
    // An exponent counts only when at least one digit follows it.
    if (*p == 'e' || *p == 'E') {
        // Looks ahead without moving p, so "2e+" still reads as 2.
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            p = e;
        }
    }
    // The span holds only signs, digits, '.' and an exponent, so strtod reads exactly it.
    std::string number(start, (size_t)(p - start));
    return (float)std::strtod(number.c_str(), nullptr);
}

void Parse(const char* text, float* values, int count)
{
    const char* p = text ? text : "";
    for (int i = 0; i < count; ++i) {
        values[i] = ReadNumber(p);
        // Three values read from "1,2" become 1, 2, 2.
        if (const char* comma = std::strchr(p, ','))
            p = comma + 1;
    }
}

void WriteBytes(uint8_t* out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        // Lowest byte first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = (uint8_t)(bits >> (8 * b));
    }
}

void ReadBytes(const uint8_t* data, float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= (uint32_t)data[i * 4 + b] << (8 * b);
        std::memcpy(&values[i], &bits, 4);
    }
}

} // namespace FloatFields
