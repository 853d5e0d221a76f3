#pragma once
// User-chosen colours stored as text ("#3b82f6") read into the theme's form.
#include <optional>
#include <string>

#include "gui/color.h"

namespace kelmo::ui {

// Six hex digits after any number of "#", white space around ignored; an
// opaque colour, or none for anything else (short and alpha forms included).
std::optional<gui::Hsla> parse_hex_color(const std::optional<std::string>& text);

}  // namespace kelmo::ui
