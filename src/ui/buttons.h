#pragma once
// The shared buttons and the tab pill. Pure functions of their inputs and the
// theme: no state, no click handler; each carries its element id so the
// calling view attaches its own handler to the returned element.
#include <string>

#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::ui {

struct KelmoTheme;

// Round, icon only.
gui::Div icon_button(gui::ElementId id, std::string icon_name, const KelmoTheme& theme);
// Solid ink.
gui::Div primary_button(gui::ElementId id, std::string label, const KelmoTheme& theme);
// Soft filled.
gui::Div link_button(gui::ElementId id, std::string label, const KelmoTheme& theme);
// Compact, with an on and off state, drawn for console surfaces.
gui::Div toolbar_button(gui::ElementId id, std::string label, bool active, const KelmoTheme& theme);
gui::Div tab_pill(gui::ElementId id, std::string label, bool active, const KelmoTheme& theme);

}  // namespace kelmo::ui
