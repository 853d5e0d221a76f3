#pragma once
// A menu row with a label and an on/off switch (the context popover's
// read-only switches). The caller attaches the click, and only to a row that
// is not disabled.
#include <string>

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::gui {
class Window;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app::ka {

gui::Div menu_check_row(bool disabled, const ui::KelmoTheme& theme, gui::ElementId id, std::string label, bool checked,
                        gui::Window& window);

}  // namespace kelmo::app::ka
