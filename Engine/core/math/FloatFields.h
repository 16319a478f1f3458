#pragma once
// Text and stored forms shared by the float value types (vectors, quaternions, colours):
// comma-separated "%f" text, the lenient number reader of their from-text operations, and
// little-endian 4-byte floats.
#include <cstddef>
#include <cstdint>

#include "core/string/String.h"

namespace FloatFields {

// "%f" of each value, separated by ",".
String Format(const float* values, int count);

// Reads count values from text. Each value is a decimal number at the start of the remaining
// text (leading white space skipped, reading stops at the first character that cannot continue
// the number, no number gives 0); then everything up to and including the next "," is dropped.
// When there is no further "," the text stays as it is, so the next value reads the same number.
void Parse(const char* text, float* values, int count);

// Reads a decimal number at the start of text as described above.
float ReadNumber(const char* text);

// 4-byte little-endian IEEE floats.
void WriteBytes(uint8_t* out, const float* values, int count);
void ReadBytes(const uint8_t* data, float* values, int count);

} // namespace FloatFields
