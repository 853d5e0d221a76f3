#pragma once
// The process-wide reduce-motion switch, the mirror of the "reduce_motion"
// setting: when on, nothing animates and no animation frames are asked for.
// The switch itself is the framework's (gui/animation.h).
#include "gui/animation.h"

namespace kelmo::ui {

using gui::reduce_motion;
using gui::set_reduce_motion;

}  // namespace kelmo::ui
