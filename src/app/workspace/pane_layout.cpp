#include "app/workspace/pane_layout.h"

#include <algorithm>

namespace kelmo::app {

PaneLayout pane_layout(const PaneLayoutInput& in) {
    PaneLayout out;
    const float sidebar = in.sidebar_slide * (in.sidebar_width + kPaneHandleWidth);
    const float inspector = in.inspector_slide * (in.inspector_width + kPaneHandleWidth);
    const float beside = in.inspecting ? in.inspector_width + kPaneHandleWidth : 0;
    out.crowded = (in.inspecting || in.main_min > kMainMinWidth) &&
                  in.body_width - (in.sidebar_width + kPaneHandleWidth) - beside < std::max(kMainMinWidth, in.main_min);
    const float free = std::max(in.body_width - sidebar - inspector, 0.f);
    out.inspector_over = in.inspector_slide > 0 && free < kMainMinWidth;
    // Over the content the inspector takes no room of its own; a body
    // narrower than the sidebar and the minimum gives what it has.
    out.main_width = out.inspector_over ? std::min(kMainMinWidth, std::max(in.body_width - sidebar, 0.f)) : free;
    return out;
}

}  // namespace kelmo::app
