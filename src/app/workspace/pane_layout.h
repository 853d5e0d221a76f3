#pragma once
// How the body row of the root view shares its width between the docked
// sidebar, the main content and the docked inspector, in pixels at zoom 1.
//
// The panes have fixed widths (236 and 520 by default) and only become
// overlays below 720 px, so between 720 px and about 1,200 px they would
// squeeze the main content down to a strip. The main content keeps
// `kMainMinWidth` instead: when the sidebar, the inspector and that minimum
// do not fit, the sidebar collapses first (once, as its own control does),
// and the inspector then lies over the main content's right part.

namespace kelmo::app {

inline constexpr float kMainMinWidth = 360;  // the table chrome (72), NAME (120) and a STATUS pill (166)
inline constexpr float kPaneHandleWidth = 8;

struct PaneLayoutInput {
    float body_width = 0;         // inside the body's side padding
    float sidebar_slide = 0;      // 0 closed .. 1 open; 0 when no docked sidebar is drawn
    float sidebar_width = 236;
    bool inspecting = false;      // a docked inspector is wanted (target, not slide)
    float inspector_slide = 0;
    float inspector_width = 520;
    // What the page shown asks beside the sidebar when more than kMainMinWidth
    // (the permissions page's list and detail): less makes the sidebar collapse too.
    float main_min = kMainMinWidth;
};

struct PaneLayout {
    // Sidebar, inspector and the main minimum do not fit side by side, at
    // their full widths: the sidebar should collapse.
    bool crowded = false;
    // The inspector lies over the main content instead of squeezing it.
    bool inspector_over = false;
    // The width the main content is laid out at.
    float main_width = 0;
};

PaneLayout pane_layout(const PaneLayoutInput& in);

// What the root view keeps of it between frames, in the workspace's extras.
struct PaneRoom {
    bool was_crowded = false;  // the last frame was crowded
    float main_width = 0;      // this frame's main content width; 0 before the first
};

}  // namespace kelmo::app
