#pragma once
// Reading the values of demo mode's start-up switches.
#include <chrono>
#include <optional>
#include <string_view>

namespace kelmo::app {

// KELMO_SFTP_CLOSE_AT: decimal milliseconds with an optional leading "+", at most the unsigned 64-bit range;
// anything else gives none. The window's timers count at most 2^31 - 1 ms (about 24.8 days): a longer wait is
// that long, never a wrapped one that would close the tabs at once.
std::optional<std::chrono::milliseconds> sftp_close_delay(std::string_view value);

}  // namespace kelmo::app
