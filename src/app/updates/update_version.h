#pragma once
// Release version texts ("0.7.0", "v1.2") and the running program's own.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::app {

struct VersionTriple {
    std::uint64_t major = 0, minor = 0, patch = 0;
    friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

// Trimmed, leading "v"s dropped, up to three dot-separated decimal parts (a
// missing minor or patch is 0, a fourth part is ignored); none for anything
// else ("1.2.3-beta", "1..2", "1.2.").
std::optional<VersionTriple> parse_version(std::string_view text);

// The running program's version text, trimmed.
std::string current_version();

}  // namespace kelmo::app
