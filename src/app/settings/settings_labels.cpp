#include "app/settings/settings_labels.h"

#include <fmt/format.h>

namespace kelmo::app {

std::string refresh_interval_label(std::uint32_t s) {
    if (s == 0) return "Off";
    if (s == 60) return "1 min";
    return fmt::format("{} s", s);
}

std::string keepalive_label(std::uint32_t s) {
    if (s == 0) return "Off";
    if (s % 60 == 0) return fmt::format("{} min", s / 60);
    return fmt::format("{} s", s);
}

}  // namespace kelmo::app
