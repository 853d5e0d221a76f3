/*
 * Checks RFC 3339 text against instants in both directions. Parsing is driven by tables of
 * accepted texts with their UTC instants and of refused texts with the exact message. Formatting
 * is driven by a table of instants, fraction modes and zone styles, and its Auto rows are parsed
 * again to show that no digit was lost.
 */
#include "core/rfc3339.h"

#include <gtest/gtest.h>

namespace kelmo::core {
namespace {

using namespace std::chrono;

// Builds the expected instant by adding plain durations to midnight UTC, without going through the
// parser under test.
UtcTime at(year_month_day ymd, hours h, minutes m, seconds s, nanoseconds ns = nanoseconds(0)) {
    return UtcTime(sys_days(ymd)) + h + m + s + ns;
}

TEST(Rfc3339, ParsesOffsetsFractionsAndSeparators) {
    const auto may1 = year(2024) / May / 1;
    struct Case {
        const char* text;
        UtcTime want;
    };
    // An offset is subtracted to reach UTC: 12:34 at +02:00 is 10:34, 00:10 at -01:30 is 01:40,
    // and 00:10 at +00:30 falls on the day before. Second 60 counts on into the next minute, here
    // into the new year.
    const Case cases[] = {
        {"2024-05-01T12:34:56Z", at(may1, 12h, 34min, 56s)},
        {"2024-05-01T12:34:56.789Z", at(may1, 12h, 34min, 56s, 789ms)},
        {"2024-05-01t12:34:56.123456789z", at(may1, 12h, 34min, 56s, 123456789ns)},
        {"2024-05-01 12:34:56.5+02:00", at(may1, 10h, 34min, 56s, 500ms)},
        {"2024-05-01T00:10:00-01:30", at(may1, 1h, 40min, 0s)},
        {"2024-05-01T00:10:00+00:30", at(year(2024) / April / 30, 23h, 40min, 0s)},
        {"2024-05-01T12:34:56.1234567899Z", at(may1, 12h, 34min, 56s, 123456789ns)},  // beyond ns: cut
        {"2024-02-29T00:00:00Z", at(year(2024) / February / 29, 0h, 0min, 0s)},
        {"1969-12-31T23:59:59.25Z", at(year(1969) / December / 31, 23h, 59min, 59s, 250ms)},
        {"2016-12-31T23:59:60Z", at(year(2017) / January / 1, 0h, 0min, 0s)},  // leap second
    };
    for (const auto& c : cases) {
        auto r = parse_rfc3339(c.text);
        // Stops before the dereference below, since a refused text has no value to compare.
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
        EXPECT_EQ(*r, c.want) << c.text;
    }
}

TEST(Rfc3339, Refusals) {
    // The message depends on how the text fails. Text that stops early is a premature end, even
    // after a complete date; a wrong character in a place is invalid, such as the missing colon in
    // +0200 or the two-digit year; well-formed fields with impossible values, such as 29 February
    // 2023, are out of range.
    const std::pair<const char*, const char*> cases[] = {
        {"", "premature end of input"},
        {"2024-05-01", "premature end of input"},
        {"2024-05-01T12:34:56", "premature end of input"},
        {"2024-05-01T12:34", "premature end of input"},
        {"2024-05-01T12:34:56+02", "premature end of input"},
        {"2024-05-01T12:34:56Z ", "trailing input"},
        {"2024-05-01T12:34:56Zjunk", "trailing input"},
        {"2024-05-01X12:34:56Z", "input contains invalid characters"},
        {"24-05-01T12:34:56Z", "input contains invalid characters"},
        {"2024-05-01T12:34:56.Z", "input contains invalid characters"},
        {"2024-05-01T12:34:56+0200", "input contains invalid characters"},
        {"2024-05-01T12:34:56 UTC", "input contains invalid characters"},
        {"2024-13-01T00:00:00Z", "input is out of range"},
        {"2023-02-29T00:00:00Z", "input is out of range"},
        {"2024-05-01T24:00:00Z", "input is out of range"},
        {"2024-05-01T12:60:00Z", "input is out of range"},
        {"2024-05-01T12:00:00+24:00", "input is out of range"},
        {"9999-12-31T23:59:59Z", "input is out of range"},  // past what the clock holds
    };
    for (auto [text, message] : cases) {
        auto r = parse_rfc3339(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message(), message) << text;
    }
}

TEST(Rfc3339, FormatsWithTheFewestExactFractionDigits) {
    const auto base = at(year(2026) / December / 3, 21h, 14min, 8s);
    struct Case {
        UtcTime t;
        Rfc3339Fraction fraction;
        Rfc3339Zone zone;
        const char* want;
    };
    // Auto writes no fraction or one of 3, 6 or 9 digits, so 100 ns gives .000000100 and not
    // .0000001. The fixed modes cut and do not round: 999 ms written as Seconds stays at :08.
    // Before 1970 the second is rounded down, so -500 ms becomes 23:59:59 plus .500.
    const Case cases[] = {
        {base, Rfc3339Fraction::Auto, Rfc3339Zone::Z, "2026-12-03T21:14:08Z"},
        {base + 250ms, Rfc3339Fraction::Auto, Rfc3339Zone::Z, "2026-12-03T21:14:08.250Z"},
        {base + 123456us, Rfc3339Fraction::Auto, Rfc3339Zone::Z, "2026-12-03T21:14:08.123456Z"},
        {base + 1ns, Rfc3339Fraction::Auto, Rfc3339Zone::Z, "2026-12-03T21:14:08.000000001Z"},
        {base + 100ns, Rfc3339Fraction::Auto, Rfc3339Zone::NumericOffset, "2026-12-03T21:14:08.000000100+00:00"},
        {base, Rfc3339Fraction::Auto, Rfc3339Zone::NumericOffset, "2026-12-03T21:14:08+00:00"},
        {base, Rfc3339Fraction::Millis, Rfc3339Zone::Z, "2026-12-03T21:14:08.000Z"},
        {base + 789999us, Rfc3339Fraction::Millis, Rfc3339Zone::Z, "2026-12-03T21:14:08.789Z"},  // truncated
        {base + 999ms, Rfc3339Fraction::Seconds, Rfc3339Zone::Z, "2026-12-03T21:14:08Z"},
        {base + 5us, Rfc3339Fraction::Nanos, Rfc3339Zone::Z, "2026-12-03T21:14:08.000005000Z"},
        {UtcTime(-500ms), Rfc3339Fraction::Auto, Rfc3339Zone::Z, "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339(c.t, c.fraction, c.zone), c.want);
        // What is written reads back to the same instant when nothing was cut.
        if (c.fraction == Rfc3339Fraction::Auto) {
            EXPECT_EQ(*parse_rfc3339(c.want), c.t) << c.want;
        }
    }
}

}  // namespace
}  // namespace kelmo::core
