#pragma once
// A key binding as the user reads it: "cmd-shift-k" shows as "Ctrl+Shift+K".
#include <string>
#include <string_view>

namespace kelmo::ui {

// Text that is not one keystroke comes back unchanged.
std::string keystroke_label(std::string_view keystroke);

}  // namespace kelmo::ui
