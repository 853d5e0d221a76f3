/*
 * Converts between RFC 3339 text and nanosecond instants in UTC. Parsing moves a cursor once from
 * left to right, and each step either consumes its characters or ends the parse with one of four
 * fixed messages. Date and time ranges are checked only once the whole text has the right shape.
 * Formatting uses integer arithmetic alone, splitting the count into whole days and a remainder
 * that is never negative.
 */
#include "core/rfc3339.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace kelmo::core {
namespace {

using namespace std::chrono;

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTrailing = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool at_end() const { return i_ >= s_.size(); }
    // No bounds check here: callers test at_end() first, since reading at the end would go past
    // the view.
    char peek() const { return s_[i_]; }
    void skip() { ++i_; }

    // Exactly n digits; nullopt leaves the error in err.
    std::optional<int> digits(int n, const char** err) {
        // No sign or space is accepted, and n is at most 4 here, so v stays within 9999. On
        // failure the cursor rests where the digit was expected.
        int v = 0;
        for (int k = 0; k < n; ++k) {
            if (at_end()) {
                *err = kTooShort;
                return std::nullopt;
            }
            char c = peek();
            if (c < '0' || c > '9') {
                *err = kInvalid;
                return std::nullopt;
            }
            v = v * 10 + (c - '0');
            skip();
        }
        return v;
    }
    bool expect(char c, const char** err) {
        if (at_end()) {
            *err = kTooShort;
            return false;
        }
        if (peek() != c) {
            *err = kInvalid;
            return false;
        }
        skip();
        return true;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

Result<UtcTime> parse(std::string_view text) {
    Cursor c(text);
    const char* err = nullptr;
    // Reads err when called, so it may only follow a failed digits() or expect(), which have set
    // it; before that err is null and cannot become a message.
    auto fail = [&]() -> Result<UtcTime> { return Error(err); };

    auto year = c.digits(4, &err);
    if (!year || !c.expect('-', &err)) return fail();
    auto month = c.digits(2, &err);
    if (!month || !c.expect('-', &err)) return fail();
    auto day = c.digits(2, &err);
    if (!day) return fail();
    if (c.at_end()) return Error(kTooShort);
    if (char sep = c.peek(); sep == 'T' || sep == 't' || sep == ' ') {
        c.skip();
    } else {
        return Error(kInvalid);
    }
    auto hour = c.digits(2, &err);
    if (!hour || !c.expect(':', &err)) return fail();
    auto minute = c.digits(2, &err);
    if (!minute || !c.expect(':', &err)) return fail();
    auto second = c.digits(2, &err);
    if (!second) return fail();

    std::int64_t nanos = 0;
    if (!c.at_end() && c.peek() == '.') {
        c.skip();
        int count = 0;
        while (!c.at_end() && c.peek() >= '0' && c.peek() <= '9') {
            // Digits past the ninth are counted and skipped but not stored, so the fraction is
            // truncated, not rounded, and nanos stays below 1'000'000'000.
            if (count < 9) nanos = nanos * 10 + (c.peek() - '0');
            ++count;
            c.skip();
        }
        // A bare point is refused: with nothing after it the input ended too early, with anything
        // else the character is invalid.
        if (count == 0) return Error(c.at_end() ? kTooShort : kInvalid);
        // Scales a short fraction to nanoseconds: ".5" gives nanos 5 and count 1, and eight
        // multiplications make it 500'000'000.
        for (int k = count; k < 9; ++k) nanos *= 10;
    }

    if (c.at_end()) return Error(kTooShort);
    int offset_minutes = 0;
    char zone = c.peek();
    if (zone == 'Z' || zone == 'z') {
        c.skip();
    } else if (zone == '+' || zone == '-') {
        c.skip();
        auto oh = c.digits(2, &err);
        if (!oh || !c.expect(':', &err)) return fail();
        auto om = c.digits(2, &err);
        if (!om) return fail();
        if (*oh > 23 || *om > 59) return Error(kOutOfRange);
        offset_minutes = (*oh * 60 + *om) * (zone == '-' ? -1 : 1);
    } else {
        return Error(kInvalid);
    }
    if (!c.at_end()) return Error(kTrailing);

    year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                       std::chrono::day(static_cast<unsigned>(*day))};
    // 60 seconds is a leap second; it reads as the first instant after :59.
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return Error(kOutOfRange);

    // Range check in seconds before going to nanoseconds, which overflow
    // past the year 2262.
    std::int64_t days_since_epoch = sys_days(ymd).time_since_epoch().count();
    // Local time minus its offset is UTC: 10:00:00+02:00 has offset_minutes 120, so 7200 seconds
    // come off and 08:00:00 remains.
    std::int64_t secs = days_since_epoch * 86400 + *hour * 3600 + *minute * 60 + *second - offset_minutes * 60;
    // One second below the limit leaves room for nanos, up to 999'999'999, to be added after the
    // multiplication.
    constexpr std::int64_t kMaxSecs = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
    if (secs > kMaxSecs || secs < -kMaxSecs) return Error(kOutOfRange);
    return UtcTime(nanoseconds(secs * 1'000'000'000 + nanos));
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view text) { return parse(text); }

std::string format_rfc3339(UtcTime t, Rfc3339Fraction fraction, Rfc3339Zone zone) {
    // Split in whole days by integer arithmetic: the first day of the range, taken
    // back to nanoseconds, would not fit (1677-09-21 is before the clock's start).
    constexpr std::int64_t kDayNanos = 86'400'000'000'000;
    const std::int64_t count = t.time_since_epoch().count();
    std::int64_t day_number = count / kDayNanos;
    std::int64_t rest = count % kDayNanos;
    // Division truncates toward zero, so instants before 1970 need a step back: count -1 gives day
    // 0 and rest -1, corrected to day -1 and the last nanosecond of 1969-12-31.
    if (rest < 0) {
        rest += kDayNanos;
        --day_number;
    }
    year_month_day ymd{sys_days(days(day_number))};
    const nanoseconds in_day(rest);  // non-negative
    auto secs_total = duration_cast<seconds>(in_day).count();
    auto nanos = (in_day - seconds(secs_total)).count();

    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  secs_total / 3600, secs_total / 60 % 60, secs_total % 60);
    int digits = 0;
    switch (fraction) {
        case Rfc3339Fraction::Auto:
            // For example, 500'000'000 prints as .500, 1'500'000 as .001500 and 1 as .000000001.
            digits = nanos == 0 ? 0 : nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
            break;
        case Rfc3339Fraction::Seconds: digits = 0; break;
        case Rfc3339Fraction::Millis: digits = 3; break;
        case Rfc3339Fraction::Micros: digits = 6; break;
        case Rfc3339Fraction::Nanos: digits = 9; break;
    }
    if (digits == 3) out += fmt::format(".{:03}", nanos / 1'000'000);
    if (digits == 6) out += fmt::format(".{:06}", nanos / 1'000);
    if (digits == 9) out += fmt::format(".{:09}", nanos);
    out += zone == Rfc3339Zone::Z ? "Z" : "+00:00";
    return out;
}

}  // namespace kelmo::core
