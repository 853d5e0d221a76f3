#include "app/workspace/open_popover.h"

#include "gui/input_event.h"
#include "gui/window.h"

namespace kelmo::app {

const gui::GlobalElementId& group_pill_key() {
    static const gui::GlobalElementId key{{gui::ElementId("kelmo-group-by-pill-place")}};
    return key;
}

// Two rules meet here: a backdrop press closes its popover, and a click on
// the group-by pill closes any other popover and opens the group-by menu.
// The pill's rule is the narrower one, so a press that lands on the pill
// follows it; everywhere else the backdrop closes.
OpenPopover popover_after_backdrop_press(OpenPopover open, gui::Window& window, const gui::MouseDownEvent& press) {
    const PaintedPill& pill = window.element_state<PaintedPill>(group_pill_key());
    const bool on_pill = pill.frame != 0 && pill.frame == window.frame_count() && pill.bounds.contains(press.position);
    const bool left = press.button == gui::MouseButton::Left;
    return left && on_pill && open != OpenPopover::GroupBy ? OpenPopover::GroupBy : OpenPopover::None;
}

}  // namespace kelmo::app
