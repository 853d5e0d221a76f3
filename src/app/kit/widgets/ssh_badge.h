#pragma once
// Small state labels: the filled badge ("ON", "MISSING") and the plain dot.
#include <string>
#include <string_view>

#include "gui/color.h"
#include "gui/div.h"

namespace kelmo::app {

// An empty `icon` draws none.
gui::Div ssh_badge(std::string label, gui::Hsla fill, gui::Hsla text_color, std::string_view icon = {});
// A circle `size` px across.
gui::Div ssh_round_badge(gui::Hsla color, float size);

}  // namespace kelmo::app
