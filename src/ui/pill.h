#pragma once
// The corner radius that makes a box's ends fully round.
#include "gui/style.h"

namespace kelmo::ui {

inline gui::Length pill_radius() { return gui::rem(62.4375f); }

}  // namespace kelmo::ui
