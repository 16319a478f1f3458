#pragma once
// The one checked step from a floating-point number to an int: truncation toward zero inside
// the int32 range, NaN gives 0, values outside are held at the nearest end. No input is
// undefined behaviour (sizes from preferences, script numbers, floats from files).
#include <cstdint>

inline bool IsInInt32Range(double value) { return value >= -2147483648.0 && value < 2147483648.0; }

inline int32_t CheckedToInt32(double value)
{
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)value;
}
