/*
 * Turns the SSH preferences into JSON text and back, and loads or saves that text at an optional
 * path. Loading goes through parse_ssh_prefs and the JsonRecord field table, which hands the
 * connection times to LastConnected::read and parse_rfc3339. Saving goes through ssh_prefs_text
 * and format_utc_time. Both ends must agree on member names and time format. An absent path, as
 * ssh_prefs_path gives in demo mode, makes loading return defaults and saving do nothing.
 */
#include "app/ssh/settings.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "platform/data_dir.h"
#include "platform/file_io.h"

namespace kelmo::app {
namespace {

using namespace std::chrono;

// RFC 3339 times. (Local until the shared time helpers exist.)

std::string two(unsigned v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::string format_utc_time(UtcTime t) {
    // floor rounds towards the past, also before 1970, so the time of day left in `hms` is never
    // negative.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> hms{t - day};
    std::string out = std::to_string(static_cast<int>(ymd.year()));
    while (out.size() < 4) out.insert(out.begin(), '0');
    out += "-" + two(static_cast<unsigned>(ymd.month())) + "-" + two(static_cast<unsigned>(ymd.day())) + "T" +
           two(static_cast<unsigned>(hms.hours().count())) + ":" + two(static_cast<unsigned>(hms.minutes().count())) +
           ":" + two(static_cast<unsigned>(hms.seconds().count()));
    auto ns = static_cast<std::uint64_t>(hms.subseconds().count());
    if (ns) {
        // Padding to nine digits restores the leading zeros that to_string drops: 5000000 ns
        // becomes "005000000", then loses two groups of zeros and is written as ".005". A whole
        // second gets no fraction at all.
        std::string frac = std::to_string(ns);
        frac.insert(frac.begin(), 9 - frac.size(), '0');
        // The fewest of 3, 6 or 9 digits that hold the value exactly.
        while (frac.size() > 3 && frac.substr(frac.size() - 3) == "000") frac.resize(frac.size() - 3);
        out += "." + frac;
    }
    return out + "Z";
}

// Reads strictly from left to right with one cursor, `at`, which the two helpers advance only when
// they succeed. The whole text must be used up. The result is in UTC: "2026-01-02T03:04:05+02:00"
// gives 01:04:05 on that day.
Result<UtcTime> parse_rfc3339(std::string_view s) {
    std::size_t at = 0;
    const auto digits = [&](std::size_t n, int& out) {
        if (at + n > s.size()) return false;
        out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = s[at + i];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        at += n;
        return true;
    };
    const auto sep = [&](std::string_view any) {
        if (at >= s.size() || any.find(s[at]) == std::string_view::npos) return false;
        ++at;
        return true;
    };
    const auto bad = [&] { return Error(at >= s.size() ? "premature end of input" : "input contains invalid characters"); };
    int y, mo, d, h, mi, sec;
    if (!digits(4, y) || !sep("-") || !digits(2, mo) || !sep("-") || !digits(2, d) || !sep("Tt ") || !digits(2, h) ||
        !sep(":") || !digits(2, mi) || !sep(":") || !digits(2, sec))
        return bad();
    std::int64_t ns = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        std::size_t n = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            // Digits after the ninth are checked and consumed but do not count, so finer fractions
            // are cut off, not rounded.
            if (n < 9) ns = ns * 10 + (s[at] - '0');
            ++n;
            ++at;
        }
        if (n == 0) return bad();
        // Scales a short fraction to nanoseconds: ".5" has n = 1, so 5 is multiplied by ten eight
        // times and gives 500000000.
        for (std::size_t i = n; i < 9; ++i) ns *= 10;
    }
    int offset_min = 0;
    // A "Z" is consumed by the test itself and leaves the offset at zero, hence the empty branch.
    // A time without any zone is refused below.
    if (sep("Zz")) {
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        const int sign = s[at++] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(2, oh) || !sep(":") || !digits(2, om)) return bad();
        if (oh > 23 || om > 59) return Error("input is out of range");
        offset_min = sign * (oh * 60 + om);
    } else {
        return bad();
    }
    if (at != s.size()) return Error("trailing input");
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days the month lacks, such as 30 February. Second 60 is let through for leap
    // seconds, and the sum below carries it over: 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return Error("input is out of range");
    UtcTime t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{ns};
    // The written time is UTC plus the offset, so the offset is subtracted; a negative one moves
    // the time forward.
    return t - minutes{offset_min};
}

struct LastConnected {
    // Replaces whatever the map held. Keys must parse as ids and values as RFC 3339 times, and a
    // later entry for the same id overwrites the earlier one.
    static void read(core::JsonReader& r, std::map<vault::Uuid, UtcTime>& out) {
        r.begin_object("a map");
        out.clear();
        while (!r.object_ends()) {
            auto id = vault::Uuid::parse(r.key());
            if (!id) r.fail(id.error().message());
            std::string text;
            core::json_read(r, text);
            auto at = parse_rfc3339(text);
            if (!at) r.fail(at.error().message());
            out.insert_or_assign(*id, *at);
        }
    }
};

}  // namespace
}  // namespace kelmo::app

// Stands between two kelmo::app blocks because a template can only be specialised in a namespace
// that encloses it.
template <>
struct kelmo::core::JsonRecord<kelmo::app::SshPrefs> {
    using P = kelmo::app::SshPrefs;
    static constexpr std::string_view name = "SshPrefs";
    // These names must equal the keys ssh_prefs_text writes, otherwise a saved value is not found
    // again on loading.
    static constexpr auto fields = std::make_tuple(
        json_default("terminal_font_px", &P::terminal_font_px),
        json_default("default_keepalive_secs", &P::default_keepalive_secs),
        json_default("auto_lock_mins", &P::auto_lock_mins), json_default("grid_layout", &P::grid_layout),
        json_field_with("last_connected", &P::last_connected, JsonFieldMode::Default,
                        &kelmo::app::LastConnected::read));
};

namespace kelmo::app {

std::optional<std::filesystem::path> ssh_prefs_path() {
    const char* demo = std::getenv("KELMO_SSH_DEMO");
    // Only the exact value "1" counts; "0", "true" or an empty value still use the file.
    if (demo && std::string_view(demo) == "1") return std::nullopt;
    return platform::data_dir() / "ssh-prefs.json";
}

Result<SshPrefs> parse_ssh_prefs(std::string_view text) { return core::read_json<SshPrefs>(text); }

SshPrefs load_ssh_prefs(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    auto bytes = platform::read_file_if_exists(*path);
    // Two layers are checked here: the read itself may fail, or it may succeed without holding any
    // content. Only past both is the double dereference below valid.
    if (!bytes || !bytes->has_value()) return {};
    auto prefs = parse_ssh_prefs(**bytes);
    // A parse error discards the whole record, not just the member at fault, so no half-read
    // preferences reach the caller.
    return prefs ? *prefs : SshPrefs{};
}

std::string ssh_prefs_text(const SshPrefs& prefs) {
    // ordered_json keeps insertion order, where the plain nlohmann type sorts by key, so the order
    // of these statements is the order in the file.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["terminal_font_px"] = core::json_f32(prefs.terminal_font_px);
    o["default_keepalive_secs"] = prefs.default_keepalive_secs;
    o["auto_lock_mins"] = prefs.auto_lock_mins;
    o["grid_layout"] = prefs.grid_layout;
    nlohmann::ordered_json last = nlohmann::ordered_json::object();
    // The map iterates in id order, so equal preferences produce the same text every time.
    for (const auto& [id, at] : prefs.last_connected) last[id.text()] = format_utc_time(at);
    o["last_connected"] = std::move(last);
    return core::write_json_pretty(o);
}

Status serialize_ssh_prefs(const SshPrefs& prefs, const std::optional<std::filesystem::path>& path) {
    // Having no path counts as success, so callers need no special case for demo mode.
    if (!path) return {};
    return platform::write_file_in_place(*path, ssh_prefs_text(prefs));
}

}  // namespace kelmo::app
