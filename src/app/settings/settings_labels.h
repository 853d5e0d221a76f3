#pragma once
// Option labels of the settings dropdowns that count seconds.
#include <cstdint>
#include <string>

namespace kelmo::app {

// "Off", "1 min" for exactly 60, else "<n> s" (120 stays "120 s").
std::string refresh_interval_label(std::uint32_t seconds);
// "Off", whole minutes as "<n> min", else "<n> s".
std::string keepalive_label(std::uint32_t seconds);
// "All" for 0, "<n> lines" below 1000, else whole thousands as "<n>k lines".
std::string log_tail_label(std::uint32_t lines);
// The zoom in percent, rounded half away from zero ("110%"); NaN gives "0%".
std::string zoom_label(float zoom);

}  // namespace kelmo::app
