#pragma once
// The resize bands of a frameless window: with no window manager border to
// grab, a 5 px band along each edge and 12 px corners start a system resize.
#include <vector>

#include "gui/element.h"
#include "gui/geometry.h"

namespace kelmo::gui {
class Window;
}

namespace kelmo::app {

inline constexpr float kEdgeBand = 5;
inline constexpr float kEdgeCorner = 12;

// Which edges a press at `p` in a window of `size` resizes; none inside.
gui::Edges<bool> resize_edges_at(gui::Point p, gui::Size size);

// The bands as absolutely placed elements (nothing while maximised).
std::vector<gui::AnyElement> window_edge_bands(gui::Window& window);

}  // namespace kelmo::app
