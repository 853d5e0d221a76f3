/*
 * Places a group of children as one box against a point. Layout puts them in an absolutely
 * positioned flex container; prepaint measures the box they fill, asks anchored_bounds where it
 * belongs and shifts them there. Paint draws them in their prepainted places.
 */
#include "gui/anchored.h"

#include <algorithm>
#include <limits>

#include "gui/window.h"

namespace kelmo::gui {

Bounds anchored_bounds(Point at, Size size, AnchorCorner corner, std::optional<float> margin, Size window,
                       std::optional<float> flip_span) {
    Point origin = at;
    if (corner == AnchorCorner::TopRight || corner == AnchorCorner::BottomRight) origin.x -= size.width;
    if (corner == AnchorCorner::BottomLeft || corner == AnchorCorner::BottomRight) origin.y -= size.height;
    const bool hangs = corner == AnchorCorner::TopLeft || corner == AnchorCorner::TopRight;
    if (flip_span && hangs) {
        const float m = margin.value_or(0);
        // With the point at y 580, span 30, height 100, window height 600 and margin 8, the box
        // would end at 680, past 592. The top above is 580 - 30 - 100 = 450, which is at least 8,
        // so it flips.
        const float above = at.y - *flip_span - size.height;
        if (origin.y + size.height > window.height - m && above >= m) origin.y = above;
    }
    if (margin) {
        float m = *margin;
        // Right and bottom first, so a box larger than the window keeps its
        // top-left corner inside.
        origin.x = std::max(m, std::min(origin.x, window.width - m - size.width));
        origin.y = std::max(m, std::min(origin.y, window.height - m - size.height));
    }
    return {origin, size};
}

LayoutId Anchored::request_layout(Window& window, App& app) {
    std::vector<LayoutId> ids;
    ids.reserve(children_.size());
    for (auto& c : children_) ids.push_back(c.request_layout(window, app));
    Style style;
    style.position = Position::Absolute;
    style.display = Display::Flex;
    return window.layout_engine().request_layout(style, ids);
}

void Anchored::prepaint(Bounds bounds, Window& window, App& app) {
    // Without children the extremes below would stay infinite and give a meaningless size.
    if (children_.empty()) return;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Point lo{kInf, kInf}, hi{-kInf, -kInf};
    for (auto& c : children_) {
        Bounds b = window.layout_bounds(c.layout_id());
        lo = {std::min(lo.x, b.left()), std::min(lo.y, b.top())};
        hi = {std::max(hi.x, b.right()), std::max(hi.y, b.bottom())};
    }
    Size size{hi.x - lo.x, hi.y - lo.y};
    Bounds want = anchored_bounds(position_.value_or(bounds.origin), size, corner_, margin_, window.viewport_size(), flip_span_);
    // The children already stand at lo, so only the difference is pushed: a box laid out at (10,
    // 40) and wanted at (100, 60) moves by (90, 20).
    window.push_element_offset(want.origin - lo);
    for (auto& c : children_) c.prepaint(window, app);
    window.pop_element_offset();
}

void Anchored::paint(Bounds, Window& window, App& app) {
    for (auto& c : children_) c.paint(window, app);
}

}  // namespace kelmo::gui
