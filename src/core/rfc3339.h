#pragma once
// RFC 3339 date-times as UTC instants with nanosecond precision.
//
// Parsing takes "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" with "t"
// or a space accepted for "T" and "z" for "Z"; any number of fraction digits
// (nanoseconds kept); the offset is applied, so the result is UTC. Instants
// outside what the clock holds (about the years 1678 to 2261) are refused.
// Failures read like "input contains invalid characters".
#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::core {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

Result<UtcTime> parse_rfc3339(std::string_view text);

// How many fraction digits to write: Auto writes none for a whole second,
// else the fewest of 3, 6 or 9 that state it exactly; the others always
// write that many (truncating).
enum class Rfc3339Fraction { Auto, Seconds, Millis, Micros, Nanos };
// The zero offset as "Z" or as "+00:00".
enum class Rfc3339Zone { Z, NumericOffset };

std::string format_rfc3339(UtcTime t, Rfc3339Fraction fraction = Rfc3339Fraction::Auto,
                           Rfc3339Zone zone = Rfc3339Zone::Z);

}  // namespace kelmo::core
