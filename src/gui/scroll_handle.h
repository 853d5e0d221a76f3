#pragma once
// A scroll position a view holds across frames. The scroll container that
// tracks it (a div with an id, uniform_list) copies its state in after every prepaint and
// applies writes at the start of the next frame, so reads see the last
// frame and writes show on the next one.
#include <cstddef>
#include <memory>
#include <optional>

#include "gui/geometry.h"

namespace kelmo::gui {

// Scroll position of an overflow-scroll container, kept in its element state.
struct ScrollState {
    Point offset;      // >= 0: how far the content is scrolled
    Point max_offset;  // content size - viewport, per axis (>= 0)
    Bounds viewport;   // the padding box, in window coordinates
};

class ScrollHandle {
public:
    ScrollHandle() : shared_(std::make_shared<Shared>()) {}

    Point offset() const { return shared_->state.offset; }
    // Clamped to the last known max offset; takes effect on the next frame.
    void set_offset(Point p);
    Point max_offset() const { return shared_->state.max_offset; }
    // The container's padding box in window coordinates (last frame).
    Bounds bounds() const { return shared_->state.viewport; }
    void scroll_to_top() { set_offset({offset().x, 0}); }
    // For lists: brings the item into view on the next frame; no move when
    // it is already fully visible.
    void scroll_to_item(std::size_t index) { shared_->pending_item = index; }

    // Container side.
    void update(const ScrollState& state) { shared_->state = state; }
    std::optional<Point> take_pending_offset();
    std::optional<std::size_t> take_pending_item();

    friend bool operator==(const ScrollHandle& a, const ScrollHandle& b) { return a.shared_ == b.shared_; }

private:
    struct Shared {
        ScrollState state;
        std::optional<Point> pending_offset;
        std::optional<std::size_t> pending_item;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace kelmo::gui
