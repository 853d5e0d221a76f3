#pragma once
// The pill-shaped search box around a text input.
#include "gui/div.h"
#include "gui/entity.h"
#include "ui/input/kelmo_input.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// `width` in px at 16 px to the rem.
gui::Div ssh_search_field(const gui::Entity<ui::input::KelmoInput>& input, float width, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
