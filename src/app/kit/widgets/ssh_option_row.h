#pragma once
// A choice in a dropdown panel or picker: icon, label, optional detail and a
// check mark when chosen. The caller attaches the click.
#include <optional>
#include <string>
#include <string_view>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element_id.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// An icon named "logo:…" draws the full-colour logo; `icon_color` tints only the icon.
gui::Div ssh_option_row(gui::ElementId id, std::string_view icon, std::optional<gui::Hsla> icon_color,
                        std::string label, std::optional<std::string> description, bool selected,
                        const ui::KelmoTheme& theme);

// Theme text at alpha (0.17 dark, 0.12 light): the pressed fill and the pointer highlight.
gui::Hsla ssh_pressed_fill(const ui::KelmoTheme& theme);
// The pointer highlight behind a row's content, `radius` px at 16 px to the rem.
gui::AnyElement ssh_pointer_highlight(gui::Hsla color, float radius);

}  // namespace kelmo::app
