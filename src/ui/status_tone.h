#pragma once
// The colour a resource's status word is shown in.
#include <string_view>

#include "gui/color.h"

namespace kelmo::ui {

struct KelmoTheme;

// success for running/ready states, warning for pending/creating/terminating,
// danger for failures, accent for anything else.
gui::Hsla status_tone(std::string_view status, const KelmoTheme& theme);

}  // namespace kelmo::ui
