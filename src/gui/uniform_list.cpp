/*
 * Builds a scrolling column from the rows in view plus two spacers that stand for the rows above
 * and below. Layout picks the rows from the scroll offset and the last known viewport; prepaint
 * sees the viewport laid out now and requests another frame when that choice no longer fits. Both
 * read the same ScrollState, stored in the window under the list's global id.
 */
#include "gui/uniform_list.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/window.h"

namespace kelmo::gui {

namespace {

// The first-item measurement, kept while the width stays.
struct MeasuredRow {
    // No real width is negative, so the first lookup measures.
    float width = -1;
    float height = 0;
};

// Content shorter than the viewport gives an upper bound of 0, which also keeps the range valid
// for std::clamp.
float clamp_offset(float y, float content, float viewport) { return std::clamp(y, 0.f, std::max(0.f, content - viewport)); }

}  // namespace

UniformList::UniformList(ElementId id, std::size_t count, RenderFn render)
    : id_(std::move(id)), count_(count), render_(std::move(render)) {}

float UniformList::resolve_row_height(float width, Window& window, App& app) {
    if (row_height_) return *row_height_;
    if (count_ == 0) return 0;
    auto& measured = window.element_state<MeasuredRow>(gid_);
    // Width is the only key: other items at the same width reuse the height measured before.
    if (measured.width == width) return measured.height;
    auto items = render_(0, 1, window, app);
    // The huge height passed below leaves the probe free to take its natural height at the given
    // width.
    AnyElement probe = div().w(px(width)).flex_shrink_0().children(items);
    LayoutId id = probe.request_layout(window, app);
    window.layout_engine().compute_layout(id, {width, 1e7f}, window.rem_size());
    measured = {width, window.layout_engine().bounds(id).size.height};
    return measured.height;
}

LayoutId UniformList::request_layout(Window& window, App& app) {
    gid_ = window.current_global_id();
    gid_.path.push_back(id_);
    auto& state = window.element_state<ScrollState>(gid_);
    // Before the first frame the viewport is unknown: assume the window.
    Size viewport = state.viewport.size.height > 0 ? state.viewport.size : window.viewport_size();
    row_h_ = resolve_row_height(viewport.width, window, app);
    float content = row_h_ * static_cast<float>(count_);
    if (handle_) {
        if (auto p = handle_->take_pending_offset()) state.offset = *p;
        revealed_.reset();
        if (auto item = handle_->take_pending_item(); item && *item < count_) {
            // Scrolls just far enough. With 20 px rows, a 100 px viewport and offset 0, item 7
            // spans 140 to 160, so the offset becomes 60; an item already in view moves nothing.
            revealed_.emplace(*item, viewport.height);
            float top = row_h_ * static_cast<float>(*item);
            if (top < state.offset.y)
                state.offset.y = top;
            else if (top + row_h_ > state.offset.y + viewport.height)
                state.offset.y = top + row_h_ - viewport.height;
        }
    }
    state.offset.y = clamp_offset(state.offset.y, content, viewport.height);

    begin_ = end_ = 0;
    if (row_h_ > 0 && count_ > 0) {
        // Partly visible rows count: offset 50 with 20 px rows and a 100 px viewport gives rows 2
        // to 7, so begin_ is 2 and end_ is 8. The max() below keeps at least one row even for a
        // viewport of no height.
        begin_ = std::min(count_, static_cast<std::size_t>(std::floor(state.offset.y / row_h_)));
        auto last = static_cast<std::size_t>(std::ceil((state.offset.y + viewport.height) / row_h_));
        end_ = std::min(count_, std::max(last, begin_ + 1));
    }
    Div list = div().id(id_).set_style(style()).flex_col().overflow_y_scroll();
    // Spacers and rows must not shrink, or the column would squeeze them into the viewport and
    // leave nothing to scroll.
    list.child(div().flex_shrink_0().h(px(row_h_ * static_cast<float>(begin_))));
    if (end_ > begin_) {
        for (auto& row : render_(begin_, end_, window, app))
            list.child(div().flex_shrink_0().h(px(row_h_)).child(std::move(row)));
    }
    list.child(div().flex_shrink_0().h(px(row_h_ * static_cast<float>(count_ - end_))));
    inner_ = std::move(list);
    return inner_.request_layout(window, app);
}

void UniformList::prepaint(Bounds, Window& window, App& app) {
    inner_.prepaint(window, app);
    const auto& state = window.element_state<ScrollState>(gid_);
    if (handle_) handle_->update(state);
    // The item was placed for an assumed viewport (the window's before a first frame, the last frame's when the
    // page around the list changed): place it again for the one laid out now.
    if (handle_ && revealed_ && state.viewport.size.height > 0 &&
        std::abs(state.viewport.size.height - revealed_->second) > 0.5f) {
        // Queued for the next request_layout, which then works with the height stored now; the
        // half-pixel tolerance ends the repetition once the two agree.
        handle_->scroll_to_item(revealed_->first);
        window.mark_dirty();
        window.schedule_frame();
    }
    // The rows were picked for last frame's viewport; build again when they
    // no longer cover this one (first frame, resize).
    if (row_h_ > 0 && count_ > 0) {
        auto last = static_cast<std::size_t>(std::ceil((state.offset.y + state.viewport.size.height) / row_h_));
        if (std::min(count_, last) > end_) {
            window.mark_dirty();
            window.schedule_frame();
        }
    }
}

void UniformList::paint(Bounds, Window& window, App& app) { inner_.paint(window, app); }

}  // namespace kelmo::gui
