/*
 * Keeps scroll requests in state that copies of a handle share, and computes scrollbar thumb
 * geometry from plain numbers. A write waits in a pending slot until the container takes it, which
 * also empties the slot.
 */
#include "gui/scroll_handle.h"

#include <algorithm>
#include <utility>

namespace kelmo::gui {

void ScrollHandle::set_offset(Point p) {
    p.x = std::max(0.f, p.x);
    p.y = std::max(0.f, p.y);
    // Before the first frame the max is unknown: the container clamps.
    if (shared_->state.viewport.size.height > 0 || shared_->state.viewport.size.width > 0) {
        p.x = std::min(p.x, shared_->state.max_offset.x);
        p.y = std::min(p.y, shared_->state.max_offset.y);
    }
    shared_->state.offset = p;
    // The state is written too, so offset() returns the new position before the container takes
    // the request.
    shared_->pending_offset = p;
    shared_->pending_item.reset();
}

std::optional<Point> ScrollHandle::take_pending_offset() { return std::exchange(shared_->pending_offset, std::nullopt); }

std::optional<std::size_t> ScrollHandle::take_pending_item() {
    return std::exchange(shared_->pending_item, std::nullopt);
}

ScrollbarThumb scrollbar_thumb(float viewport, float max_offset, float offset, float inset, float min_thumb) {
    ScrollbarThumb t;
    // NaN compares false: no thumb.
    t.show = max_offset > 0.5f && viewport > 0;
    if (!t.show) return t;
    t.track = viewport - 2 * inset;
    // With viewport 100, max 300 and inset 4 the track is 92; 100 * 92 / 400 gives 23, raised to
    // 24.
    t.length = std::min(t.track, std::max(min_thumb, viewport * t.track / (viewport + max_offset)));
    float progress = std::clamp(offset / max_offset, 0.f, 1.f);
    t.top = inset + (t.track - t.length) * progress;
    return t;
}

float thumb_drag_offset(const ScrollbarThumb& thumb, float max_offset, float start_offset, float travel) {
    float s = start_offset + travel * max_offset / std::max(thumb.track - thumb.length, 1.f);
    return std::clamp(s, 0.f, std::max(0.f, max_offset));
}

}  // namespace kelmo::gui
