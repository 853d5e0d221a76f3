#pragma once
// A row of an import list that the user ticks or unticks: the check box and
// the item's name, lit under the pointer. The caller attaches the click and
// adds what else the row shows.
#include <string>

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_choice_row(gui::ElementId id, bool ticked, std::string name, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
