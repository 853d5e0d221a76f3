#pragma once
// A row of an import list that the user ticks or unticks: the check box, then
// the item's name over its second line, lit under the pointer. The caller
// attaches the click and adds what else the row shows.
#include <string>

#include "gui/element.h"

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_choice_row(gui::ElementId id, bool ticked, std::string name, gui::AnyElement second_line,
                        const ui::KelmoTheme& theme);

}  // namespace kelmo::app
