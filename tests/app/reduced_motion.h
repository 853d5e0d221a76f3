#pragma once
// Spinners and skeletons redraw the window every 33-40 ms of the virtual
// clock. Tests that wait out long deadlines hold them still for their length,
// so they draw only when something changes.
#include "gui/animation.h"

namespace kelmo::app::test {

class ReducedMotion {
public:
    ReducedMotion() { gui::set_reduce_motion(true); }
    ~ReducedMotion() { gui::set_reduce_motion(false); }
    ReducedMotion(const ReducedMotion&) = delete;
    ReducedMotion& operator=(const ReducedMotion&) = delete;
};

}  // namespace kelmo::app::test
