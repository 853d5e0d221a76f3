#include "vault/json_text.h"

#include <fmt/format.h>

#include <charconv>

namespace kelmo::vault {

JsonOut& JsonOut::key(std::string_view k) {
    string(k);
    o_ += ':';
    need_comma_ = false;
    return *this;
}

JsonOut& JsonOut::string(std::string_view s) {
    sep();
    o_ += '"';
    // Runs that need no escape (base64 bodies and ciphertexts are all one run)
    // are appended whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        o_.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': o_ += "\\\""; break;
            case '\\': o_ += "\\\\"; break;
            case '\b': o_ += "\\b"; break;
            case '\f': o_ += "\\f"; break;
            case '\n': o_ += "\\n"; break;
            case '\r': o_ += "\\r"; break;
            case '\t': o_ += "\\t"; break;
            default: o_ += fmt::format("\\u{:04x}", c);
        }
    }
    o_.append(s.data() + run, s.size() - run);
    o_ += '"';
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::number(std::uint64_t v) {
    sep();
    o_ += std::to_string(v);
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::boolean(bool v) {
    sep();
    o_ += v ? "true" : "false";
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::null() {
    sep();
    o_ += "null";
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::time(const Timestamp& t) { return string(format_timestamp(t)); }

std::string format_timestamp(const Timestamp& t) {
    using namespace std::chrono;
    auto day = floor<days>(t);
    year_month_day ymd(day);
    hh_mm_ss<nanoseconds> hms(t - day);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                                  unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(),
                                  hms.seconds().count());
    auto ns = hms.subseconds().count();
    if (ns % 1000000 == 0 && ns) out += fmt::format(".{:03}", ns / 1000000);
    else if (ns % 1000 == 0 && ns) out += fmt::format(".{:06}", ns / 1000);
    else if (ns) out += fmt::format(".{:09}", ns);
    return out + "Z";
}

std::optional<Timestamp> parse_timestamp(std::string_view s) {
    using namespace std::chrono;
    auto num = [&](std::size_t at, std::size_t n, int& v) {
        if (at + n > s.size()) return false;
        for (std::size_t i = at; i < at + n; ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        std::from_chars(s.data() + at, s.data() + at + n, v);
        return true;
    };
    int y, mo, d, h, mi, sec;
    if (s.size() < 20 || !num(0, 4, y) || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) ||
        s[16] != ':' || !num(17, 2, sec))
        return std::nullopt;
    year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    std::size_t at = 19;
    std::int64_t frac_ns = 0;
    if (at < s.size() && s[at] == '.') {
        std::size_t start = ++at;
        std::int64_t scale = 100000000;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            frac_ns += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    if (at >= s.size()) return std::nullopt;
    int offset_min = 0;
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        int oh, om;
        if (!num(at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !num(at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset_min = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    if (sec == 60) sec = 59;  // a leap second reads as the last ordinary one
    Timestamp t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(frac_ns);
    return t - minutes(offset_min);
}

}  // namespace kelmo::vault

namespace kelmo::core {

void JsonRead<vault::Uuid>::read(JsonReader& r, vault::Uuid& out) {
    if (r.peek_kind() != JsonTokenKind::String) r.invalid_type(expecting());
    auto parsed = vault::Uuid::parse(r.text_of(r.next()));
    if (!parsed) r.fail(parsed.error().message());
    out = *parsed;
}

void JsonRead<vault::Timestamp>::read(JsonReader& r, vault::Timestamp& out) {
    if (r.peek_kind() != JsonTokenKind::String) r.invalid_type(expecting());
    std::string_view text = r.text_of(r.peek());
    auto t = vault::parse_timestamp(text);
    if (!t) r.invalid_value("string \"" + std::string(text) + "\"", expecting());
    r.next();
    out = *t;
}

}  // namespace kelmo::core
