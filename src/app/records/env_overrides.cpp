/*
 * Reads environment variables and parses decimal numbers strictly, reporting absent or malformed
 * input as an empty optional.
 */
#include "app/records/env_overrides.h"

#include <cstdlib>
#include <limits>

#include "core/utf8.h"

namespace kelmo::app {

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !core::valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

bool env_is(const char* name, std::string_view expected) {
    auto v = env_value(name);
    return v && *v == expected;
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently: after
        // 1844674407370955161 a digit 5 still fits and gives the largest value, while a 6 is
        // refused.
        if (n > (kMax - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

}  // namespace kelmo::app
