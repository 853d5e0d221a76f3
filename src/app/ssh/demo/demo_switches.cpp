/*
 * Turns a switch's text into a millisecond delay.
 */
#include "app/ssh/demo/demo_switches.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/records/env_overrides.h"

namespace kelmo::app {

std::optional<std::chrono::milliseconds> sftp_close_delay(std::string_view value) {
    const auto ms = parse_decimal_u64(value);
    if (!ms) return std::nullopt;
    constexpr auto kLongestTimer = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // The clamp runs while the value is still unsigned, so the cast cannot go negative: 3000000000
    // becomes 2147483647 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(*ms, kLongestTimer)));
}

}  // namespace kelmo::app
