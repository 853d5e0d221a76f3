#pragma once
// The pill that opens a dropdown panel; its chevron turns up while open.
// The caller attaches the click and draws the panel.
#include <string>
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

// `placeholder`: the label is a prompt, not a chosen value. An empty `icon` draws none.
gui::Div ssh_dropdown(std::string id, std::string_view icon, std::string label, bool open, bool placeholder,
                      gui::Window& window, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
