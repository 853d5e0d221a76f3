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
    // Viewport plus max offset: the scrollable extent (last frame).
    Size content_size() const {
        return {shared_->state.viewport.size.width + shared_->state.max_offset.x,
                shared_->state.viewport.size.height + shared_->state.max_offset.y};
    }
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

// An overlay scrollbar's thumb along one axis, from a container's viewport
// length v, max offset m and offset. The track is v less `inset` at each
// end; the thumb is v * track / (v + m) long, at least `min_thumb` and at
// most the track. Shown only when there is more than half a pixel to scroll.
struct ScrollbarThumb {
    bool show = false;
    float track = 0;   // track length
    float length = 0;  // thumb length
    float top = 0;     // thumb start, from the viewport's start
};
ScrollbarThumb scrollbar_thumb(float viewport, float max_offset, float offset, float inset = 4, float min_thumb = 24);

// The offset while the thumb is dragged: the offset at the press plus the
// pointer's travel scaled from the free track (track - thumb, at least 1)
// to the max offset, clamped to [0, max].
float thumb_drag_offset(const ScrollbarThumb& thumb, float max_offset, float start_offset, float travel);

}  // namespace kelmo::gui
