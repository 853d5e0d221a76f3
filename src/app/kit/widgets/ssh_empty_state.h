#pragma once
// The centred block an empty list or unavailable page shows.
#include <optional>
#include <string>
#include <string_view>

#include "gui/div.h"
#include "gui/element.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_empty_state(std::string_view icon, std::string title, std::optional<std::string> description,
                         std::optional<gui::AnyElement> action, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
