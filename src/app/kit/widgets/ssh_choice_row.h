#pragma once
// A row of an import list that the user ticks or unticks, on one line so that
// a long file's entries stay in view: the check box, the item's name, then its
// detail (which takes the free width), lit under the pointer. The caller
// attaches the click and adds what else the row shows after the detail.
#include <string>

#include "gui/element.h"

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_choice_row(gui::ElementId id, bool ticked, std::string name, gui::AnyElement detail,
                        const ui::KelmoTheme& theme);

}  // namespace kelmo::app
