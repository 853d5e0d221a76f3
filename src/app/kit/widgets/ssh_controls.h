#pragma once
// The SSH pages' small controls: the on/off switch, the check box, the round
// icon button and the hoverable list row. The caller attaches the clicks.
#include <string_view>

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::gui {
class Window;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// The knob slides over 140 ms (at once with reduce motion); a first render shows it at rest.
gui::Div ssh_toggle(gui::ElementId id, bool on, gui::Window& window, const ui::KelmoTheme& theme);
gui::Div ssh_checkbox(bool checked, const ui::KelmoTheme& theme);
gui::Div ssh_icon_button(gui::ElementId id, std::string_view icon, const ui::KelmoTheme& theme);
// An empty 44 px row; the caller adds the children.
gui::Div ssh_row(gui::ElementId id, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
