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
    shared_->pending_offset = p;
    shared_->pending_item.reset();
}

std::optional<Point> ScrollHandle::take_pending_offset() { return std::exchange(shared_->pending_offset, std::nullopt); }

std::optional<std::size_t> ScrollHandle::take_pending_item() {
    return std::exchange(shared_->pending_item, std::nullopt);
}

}  // namespace kelmo::gui
