/*
 * Reads version texts into three numbers that can be compared, and gives the running program's own
 * version.
 */
#include "app/updates/update_version.h"

#include <limits>

#include "core/program_version.h"
#include "core/whitespace.h"

namespace kelmo::app {

namespace {

std::optional<std::uint64_t> decimal_part(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so nothing wraps: with v at 1844674407370955161 a last digit
        // of 5 just fits the 64 bits, and 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

// Missing parts count as zero, so "v1.4" gives 1, 4, 0. An empty part or a suffix makes the whole
// text unreadable, as in "1." or "1.2.3-rc1".
std::optional<VersionTriple> parse_version(std::string_view text) {
    std::string_view s = core::trim_whitespace(text);
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const auto dot = s.find('.');
        auto v = decimal_part(s.substr(0, dot));
        if (!v) return std::nullopt;
        parts[i] = *v;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
        if (i == 2) break;  // a fourth part is not read
    }
    return VersionTriple{parts[0], parts[1], parts[2]};
}

std::string current_version() { return std::string(core::program_version()); }

}  // namespace kelmo::app
