#pragma once
// The open first-start tour: which of its six steps is shown.
#include <cstdint>

#include "gui/focus.h"

namespace kelmo::app {

inline constexpr std::uint32_t kTourSteps = 6;

struct TourState {
    std::uint32_t step = 0;       // 0 to 5
    std::uint32_t prev_step = 0;  // drawn under `step` while it fades in
    std::uint32_t changes = 0;    // moves since opening; restarts the step's animation
    gui::FocusHandle focus = gui::FocusHandle::create();  // held while the tour is shown
};

}  // namespace kelmo::app
