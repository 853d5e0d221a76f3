#pragma once
// Warnings of the preference stores (stderr, behind the KELMO_LOG filter).
#include <string_view>

namespace kelmo::app {

void prefs_warn(std::string_view message);

}  // namespace kelmo::app
