#pragma once
// What a resource menu shows in place of its write actions in a read-only context.
#include "gui/div.h"
#include "ui/theme.h"

namespace kelmo::app::ka {

gui::Div read_only_badge(const ui::KelmoTheme& theme);

}  // namespace kelmo::app::ka
