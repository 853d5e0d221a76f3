#pragma once
// A page or panel title with an optional count on the left and actions on the right.
#include <optional>
#include <string>
#include <vector>

#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_section_header(std::string title, std::optional<std::string> count, std::vector<gui::AnyElement> actions,
                            const ui::KelmoTheme& theme);

}  // namespace kelmo::app
