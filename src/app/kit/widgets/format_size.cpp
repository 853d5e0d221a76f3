/*
 * Formats a byte count as short text in steps of 1024, with whole bytes below the first step.
 */
#include "app/kit/widgets/format_size.h"

#include <array>
#include <cstdio>

namespace kelmo::app {

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at TB, so larger values just grow: 2048 TB.
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    char text[48];
    // 1536 gives "1.5 KB", 10240 "10 KB".
    std::snprintf(text, sizeof text, value < 10.0 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

}  // namespace kelmo::app
