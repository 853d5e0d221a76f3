#pragma once
// New empty containers already dressed as one kind of surface; the caller
// adds size, children and listeners.
#include "gui/div.h"

namespace kelmo::gui {
class App;
}

namespace kelmo::ui {

struct KelmoTheme;

// The window's root: full size, the theme background and text, "Suisse Intl".
gui::Div root_surface(gui::App& app);
gui::Div panel_surface(const KelmoTheme& theme);
gui::Div inset_surface(const KelmoTheme& theme);
// The dark console surface for terminals, logs and YAML, in both modes.
gui::Div outlined_surface(const KelmoTheme& theme);
gui::Div popover_surface(const KelmoTheme& theme);
gui::Div code_block(const KelmoTheme& theme);

}  // namespace kelmo::ui
