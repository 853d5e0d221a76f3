#pragma once
// One segment of the top bar's Kubernetes/SSH switch; the bar's highlight
// pill slides behind the selected one, so a segment draws no background.
#include <cstdint>

#include "gui/color.h"
#include "gui/div.h"

namespace kelmo::app {

struct ModeSegmentContext {
    bool ssh_mode = false;
    float kube_width = 104, ssh_width = 66;
    bool compact = false;  // icons only
    gui::Hsla selected_color, other_color;
};

// Position 0 is "Kubernetes", 1 "SSH"; the caller attaches the click.
gui::Div mode_segment(std::uint8_t position, const ModeSegmentContext& c);

}  // namespace kelmo::app
