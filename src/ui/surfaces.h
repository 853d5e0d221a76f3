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
// Dresses `element` as a floating card: slot 15 shaded toward slot 16 from
// top to bottom, a close shadow of strength `b` and a wide one of strength `a`.
gui::Div floating_surface(gui::Div element, float a, float b, const KelmoTheme& theme);

}  // namespace kelmo::ui
