#pragma once
// Small labels: a status with a coloured dot, a tag, and a keyboard
// shortcut. Pure functions of their inputs and the theme.
#include <string>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/text.h"

namespace kelmo::ui {

struct KelmoTheme;

// `dot` is usually the status_tone of the label.
gui::Div status_pill(std::string label, gui::Hsla dot, const KelmoTheme& theme);
gui::Div tag_chip(std::string label, const KelmoTheme& theme);
// A chip of a name (identifier()): cut in its middle, whole in its tooltip.
gui::Div tag_chip(gui::Text label, const KelmoTheme& theme);
// The only member in "Consolas"; not a flex container.
gui::Div key_hint(std::string text, const KelmoTheme& theme);

}  // namespace kelmo::ui
