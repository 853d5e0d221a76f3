#pragma once
// The look of floating menus and popovers: the panel surface, the small
// heading above a group of items, and the profile menu's top row.
#include <optional>
#include <string>

#include "gui/div.h"

namespace kelmo::ui {

struct KelmoTheme;

// Dresses the caller's element as a menu panel (later styles still win).
gui::Div menu_panel(gui::Div element, const KelmoTheme& theme);
gui::Div menu_section_label(std::string label, const KelmoTheme& theme);
gui::Div profile_menu_header(gui::AnyElement avatar, std::string name, std::optional<std::string> second_line);

}  // namespace kelmo::ui
