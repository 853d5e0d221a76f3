/*
 * Turns setting values into the short texts shown by the settings dropdowns, with zero read as a
 * word of its own where it means off or no limit.
 */
#include "app/settings/settings_labels.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelmo::app {

std::string refresh_interval_label(std::uint32_t s) {
    if (s == 0) return "Off";
    if (s == 60) return "1 min";
    return fmt::format("{} s", s);
}

std::string log_tail_label(std::uint32_t n) {
    if (n == 0) return "All";
    if (n < 1000) return fmt::format("{} lines", n);
    return fmt::format("{}k lines", n / 1000);  // whole thousands: 1500 is "1k lines"
}

std::string zoom_label(float zoom) {
    const double percent = std::round(static_cast<double>(zoom) * 100);  // halves away from zero
    if (std::isnan(percent)) return "0%";
    std::int64_t whole = 0;  // saturating at both ends
    // Casting a double outside the 64-bit range is undefined, so both ends are cut off before the
    // cast; 0x1p63 is one above the largest value.
    if (percent >= 0x1p63) whole = std::numeric_limits<std::int64_t>::max();
    else if (percent < -0x1p63) whole = std::numeric_limits<std::int64_t>::min();
    else whole = static_cast<std::int64_t>(percent);
    return fmt::format("{}%", whole);
}

// 120 gives "2 min", while 90 is no whole minute and gives "90 s".
std::string keepalive_label(std::uint32_t s) {
    if (s == 0) return "Off";
    if (s % 60 == 0) return fmt::format("{} min", s / 60);
    return fmt::format("{} s", s);
}

}  // namespace kelmo::app
