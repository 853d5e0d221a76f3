/*
 * Builds a scroll container and, when there is something to scroll, a thumb over its right gutter.
 * Elements are rebuilt each render, so the scroll handles and the one drag live in thread-local
 * storage and are found again by id. A press on the thumb fills the drag slot, moves turn pointer
 * travel into an offset, and a left release empties the slot.
 */
#include "ui/scroll_area.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "gui/window.h"
#include "ui/theme.h"

namespace kelmo::ui {

using namespace gui;

namespace {

// Both belong to the UI thread.
std::unordered_map<std::string, ScrollHandle>& handle_registry() {
    thread_local std::unordered_map<std::string, ScrollHandle> handles;
    return handles;
}

std::optional<ScrollbarDrag>& drag_slot() {
    thread_local std::optional<ScrollbarDrag> drag;
    return drag;
}

}  // namespace

// An unknown id inserts an empty handle that stays until the thread ends, so ids should be stable
// rather than made up per render.
ScrollHandle scroll_handle_for(const std::string& id) { return handle_registry()[id]; }

const std::optional<ScrollbarDrag>& scrollbar_drag() { return drag_slot(); }

AnyElement scroll_area(const std::string& id, float max_height_px, std::vector<AnyElement> children,
                       const KelmoTheme& theme) {
    ScrollHandle handle = scroll_handle_for(id);
    // Read before this render is laid out, so the thumb is computed from the geometry of an
    // earlier layout.
    float v = handle.bounds().size.height;
    float m = handle.max_offset().y;
    ScrollbarThumb thumb = scrollbar_thumb(v, m, handle.offset().y);

    // Each listener keeps this render's values; the offset is set absolutely
    // from the press, so running twice for one move changes nothing.
    auto on_move = [id, handle, thumb, m](const MouseMoveEvent& e, Window& w, App&) mutable {
        auto& drag = drag_slot();
        if (!thumb.show || !drag || drag->id != id) return;
        // The button can be released where end_drag does not hear it; the next move without the
        // left button then ends the drag.
        if (e.pressed_button != MouseButton::Left) {
            drag.reset();
            return;
        }
        float s = thumb_drag_offset(thumb, m, drag->start_scroll, e.position.y - drag->start_y);
        handle.set_offset({0, s});
        w.refresh();
    };
    auto end_drag = [](const MouseUpEvent&, Window&, App&) { drag_slot().reset(); };

    Div outer = div().relative_pos().flex_col().min_h(px(0)).on_mouse_move(on_move).on_mouse_up(MouseButton::Left,
                                                                                                  end_drag);
    // The height is converted at 16 px to the rem: 308 becomes 19.25 rem.
    outer.child(div()
                    .id(id)
                    .track_scroll(handle)
                    .overflow_y_scroll()
                    .max_h(rem(max_height_px / 16))
                    .flex_col()
                    .gap(rem(0.0625f))
                    .children(children));
    if (thumb.show) {
        const auto& drag = drag_slot();
        float k = drag && drag->id == id ? 0.45f : (theme.dark ? 0.28f : 0.22f);
        // Absolute placement keeps the thumb out of the column's layout; with these numbers it
        // covers 0.5 to 4.5 px beyond the right edge.
        outer.child(div()
                        .id(id + "-thumb")
                        .absolute()
                        .top(px(thumb.top))
                        .right(px(-4.5f))
                        .w(px(4))
                        .h(px(std::max(0.f, thumb.length)))  // a viewport under 8 px has no track
                        .rounded(px(2))
                        .bg(alpha_times(theme.text, k))
                        .on_mouse_down(MouseButton::Left,
                                       [id, handle](const MouseDownEvent& e, Window& w, App&) {
                                           // Stores the press point and the offset at that moment,
                                           // the fixed base from which each later move is
                                           // measured.
                                           drag_slot() = ScrollbarDrag{id, e.position.y, handle.offset().y};
                                           w.stop_propagation();
                                           w.refresh();
                                       })
                        .on_mouse_move(on_move));
    }
    return outer;
}

}  // namespace kelmo::ui
