#pragma once
// Self-redrawing components (spinners, skeleton pulses) ask for a redraw of
// the view being rendered. Several of them in one view ask once per frame
// and delay: otherwise each would add its own redraw, and the redraws would
// multiply from frame to frame.
#include <chrono>

namespace kelmo::gui {
class Window;
}

namespace kelmo::ui {

// Must be called while a view of `window` renders.
void redraw_current_view_after(gui::Window& window, std::chrono::milliseconds delay);

}  // namespace kelmo::ui
