#pragma once
// The one floating panel of a window that is open: the top bar's pickers,
// the table's group-by picker and row menu, the inspector's actions and the
// profile menu. Every close writes None.
#include <cstdint>

#include "gui/element_id.h"
#include "gui/geometry.h"

namespace kelmo::gui {
class Window;
struct MouseDownEvent;
}  // namespace kelmo::gui

namespace kelmo::app {

enum class OpenPopover : std::uint8_t {
    None = 0,
    Context = 1,
    Namespace = 2,
    GroupBy = 3,
    InspectorActions = 4,
    RowMenu = 5,
    Profile = 6,
};

// Where the table's group-by pill was painted, and in which frame: the pill
// keeps it in its window's element state under group_pill_key().
struct PaintedPill {
    gui::Bounds bounds;
    std::uint64_t frame = 0;
};
const gui::GlobalElementId& group_pill_key();

// The popover after a press on the open popover's backdrop: a left press on
// the group-by pill, as painted in the window's last frame, opens the
// group-by menu at once (one click, not one to close and one to open); any
// other press, and every press while the group-by menu itself is open, closes.
OpenPopover popover_after_backdrop_press(OpenPopover open, gui::Window& window, const gui::MouseDownEvent& press);

}  // namespace kelmo::app
