#pragma once
// Shortest round-trip decimal texts of floating-point numbers, laid out the
// way our JSON files have always written them: 1.0, 1.5, 1.100000023841858,
// 0.001, 1e16, 1.5e-7.
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::core {

// Shortest text that reads back as the same 64-bit value. Non-finite values give "null".
std::string shortest_double_text(double value);
// Shortest text that reads back as the same 32-bit value. Non-finite values give "null".
std::string shortest_float_text(float value);

// Reads a decimal text ([+-] digits [. digits] [e [+-] digits], the point may
// lead or end) as strtod would under the C locale, whatever the process
// locale: overflow gives an infinity, underflow a zero. None for other text.
std::optional<double> read_decimal_double(std::string_view text);

}  // namespace kelmo::core
