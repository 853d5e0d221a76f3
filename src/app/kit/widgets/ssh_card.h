#pragma once
// Containers of the SSH pages: the titled card and the thin divider.
#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// A panel with the header on top and the body in a raised inner box that takes the rest.
gui::Div ssh_card(gui::AnyElement header, gui::AnyElement body, const ui::KelmoTheme& theme);
gui::Div ssh_divider(const ui::KelmoTheme& theme);

}  // namespace kelmo::app
