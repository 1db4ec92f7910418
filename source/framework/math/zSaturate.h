#pragma once

#include <cstdint>

// A float as an int32, truncated toward zero: NaN gives 0 and values beyond
// the int32 range its nearer end. Converting an out-of-range float directly
// is undefined, and pixel sizes and coordinates come from scripts and files.
inline int32_t SaturateToInt32(float value)
{
    if (!(value == value))
        return 0;
    // 2^31 is the first float past INT32_MAX; -2^31 itself converts exactly.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value < -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
