#include "framework/math/zSaturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct SaturateCase {
    float value;
    int32_t expected;
};

// The edges of the int32 range as floats see them: 2147483520 is the largest
// float below 2^31 and still converts; 2^31 is the first one past the range.
TEST(SaturateToInt32, TruncatesInsideTheRangeAndHoldsItsEndsOutside)
{
    const float inf = std::numeric_limits<float>::infinity();
    const SaturateCase cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {0.75f, 0},
        {-0.75f, 0},
        {640.75f, 640},
        {-640.75f, -640},
        {2147483520.0f, 2147483520},
        {2147483648.0f, INT32_MAX},
        {std::nextafter(2147483648.0f, inf), INT32_MAX},
        {1e30f, INT32_MAX},
        {inf, INT32_MAX},
        {-2147483648.0f, INT32_MIN},
        {std::nextafter(-2147483648.0f, -inf), INT32_MIN},
        {-1e30f, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const SaturateCase& c : cases)
        EXPECT_EQ(SaturateToInt32(c.value), c.expected) << c.value;
}

} // namespace
