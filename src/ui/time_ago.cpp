/*
 * Turns a timestamp into a short age label, or a date once it is 30 days old, and formats the
 * loopback URL of a forwarded port.
 */
#include "ui/time_ago.h"

#include <fmt/format.h>

#include <array>

namespace kelmo::ui {

std::string format_time_ago(SystemTime timestamp) {
    return format_time_ago(timestamp, std::chrono::system_clock::now());
}

std::string format_time_ago(SystemTime timestamp, SystemTime now) {
    using namespace std::chrono;
    auto d = duration_cast<seconds>(now - timestamp).count();
    // A timestamp in the future gives a negative count and also ends here.
    if (d < 60) return "now";
    // Division drops the remainder: 119 seconds is "1m ago".
    if (d < 3600) return fmt::format("{}m ago", d / 60);
    if (d < 86400) return fmt::format("{}h ago", d / 3600);
    if (d < 2592000) return fmt::format("{}d ago", d / 86400);
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Flooring to days gives the UTC date; months count from 1, hence the index minus one.
    year_month_day date{floor<days>(timestamp)};
    return fmt::format("{} {}, {:04}", kMonths[static_cast<unsigned>(date.month()) - 1],
                       static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
}

std::string forward_browser_url(std::uint16_t local_port) {
    return fmt::format("http://127.0.0.1:{}", local_port);
}

}  // namespace kelmo::ui
