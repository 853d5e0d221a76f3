#pragma once
// Reading the KELMO_ start-up switches. A value that is not valid UTF-8
// counts as absent; presence alone counts where a switch says so. Nothing is
// cached: every reading looks at the environment again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::app {

bool env_present(const char* name);
// The value when present and valid UTF-8.
std::optional<std::string> env_value(const char* name);
// True when the value is exactly `expected`.
bool env_is(const char* name, std::string_view expected);

// One optional leading "+", then only digits, within 64 bits.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace kelmo::app
