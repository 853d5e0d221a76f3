#pragma once
// The small buttons and chips of the forward pages.
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/div.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// A pill with a 13 px icon and a label; the caller attaches the click.
gui::Div forward_action_button(gui::ElementId id, std::string_view icon, std::string label, gui::Hsla fill, gui::Hsla text);
// A square icon-only pill, filled while hovered.
gui::Div forward_icon_button(gui::ElementId id, std::string_view icon, const ui::KelmoTheme& theme);
// ":8080" or ":8080 → 80" in the monospace font.
gui::Div forward_port_chip(std::uint16_t service_port, std::string_view link, const ui::KelmoTheme& theme);
// "1023 B", "1.0 KB", "10 KB", "1.0 MB".
std::string forward_byte_count(std::uint64_t bytes);

}  // namespace kelmo::app
