/*
 * Checks that doubles and floats are written with the fewest digits that read back to the same
 * value, and that a number without an exponent keeps a decimal point.
 */
#include "core/json_number.h"

#include <limits>

#include <gtest/gtest.h>

namespace kelmo::core {
namespace {

TEST(JsonNumber, ShortestDoubleTexts) {
    // Widening 1.1f exposes digits that the float form below hides. Plain notation runs from
    // 0.00001 up to 1e15 here; 1e-6 and 1e16 take an exponent.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {1.5, "1.5"},
        {static_cast<double>(1.1f), "1.100000023841858"},
        {96.0, "96.0"},
        {-0.25, "-0.25"},
        {0.0, "0.0"},
        {0.001, "0.001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0001, "0.0001"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e300, "1.5e300"},
        {123456789.125, "123456789.125"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(shortest_double_text(value), text) << text;
}

TEST(JsonNumber, ShortestFloatTexts) {
    // Floats turn to an exponent sooner: 1e13 has one here, while a double of 1e15 has none.
    const std::pair<float, const char*> cases[] = {
        {12.0f, "12.0"}, {13.5f, "13.5"}, {1.1f, "1.1"}, {30.0f, "30.0"}, {1e13f, "1e13"}, {0.1f, "0.1"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(shortest_float_text(value), text) << text;
}

}  // namespace
}  // namespace kelmo::core
