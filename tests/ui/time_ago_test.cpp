/*
 * Checks the age labels at both sides of each unit's boundary, the switch to a plain date after 30
 * days, and the address built for a forwarded port.
 */
#include "ui/time_ago.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelmo::ui {
namespace {

using namespace std::chrono;

TEST(TimeAgo, Labels) {
    const SystemTime now = sys_days{2026y / March / 1} + 12h;
    const struct {
        // Negative means a time in the future, which still reads "now". 2592000 is exactly 30
        // days, the first age shown as a date.
        long long seconds_ago;
        const char* want;
    } cases[] = {
        {0, "now"},           {59, "now"},        {-3600, "now"},          {60, "1m ago"},
        {3599, "59m ago"},    {3600, "1h ago"},   {86399, "23h ago"},      {86400, "1d ago"},
        {2591999, "29d ago"}, {2592000, "Jan 30, 2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_time_ago(now - seconds(c.seconds_ago), now), c.want) << c.seconds_ago;
}

TEST(TimeAgo, OldDatesAreUtcWithoutLeadingZero) {
    setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: a local date would be a day later
    tzset();
    const SystemTime stamp = sys_days{2026y / January / 5} + 23h + 30min;
    EXPECT_EQ(format_time_ago(stamp, stamp + days(40)), "Jan 5, 2026");
    EXPECT_EQ(format_time_ago(sys_days{1999y / December / 31}, stamp), "Dec 31, 1999");
    // The zone belongs to the whole process, so it is unset again for the tests that run later.
    unsetenv("TZ");
    tzset();
}

TEST(TimeAgo, ForwardUrl) { EXPECT_EQ(forward_browser_url(8080), "http://127.0.0.1:8080"); }

}  // namespace
}  // namespace kelmo::ui
