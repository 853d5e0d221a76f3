#pragma once
// Our flexbox engine. Elements declare nodes bottom-up every frame
// (children before their parent), then one compute pass sizes and places the
// whole tree. Storage is flat and reused across clear(), so a frame does not
// allocate once the engine has warmed up.
//
// Semantics follow CSS flexbox with `box-sizing: border-box` everywhere:
// sizes, bases, min and max refer to the border box; fractions of sizes refer
// to the parent's content box, of padding and margins to its content width.
// Flex items get the CSS automatic minimum size (their min-content size, or 0
// when overflow is not visible); set min_size to 0 to let text truncate.
// Auto heights come from the content as in a browser's block axis: the
// height on offer never squeezes or wraps anything (a column wraps only at a
// definite height), and a fraction flex basis in a content-sized container
// means "content". One deliberate difference from browsers: once a parent's
// size is settled, fractions of sizes resolve against it even if it came
// from the content (browsers treat those as auto), so a 100%-high child
// fills a content-sized row.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui/geometry.h"
#include "gui/style.h"

namespace kelmo::gui {

using LayoutId = std::uint32_t;

struct LayoutMeasure {
    Size size;  // content box
    // Offset of the first line's baseline from the top of the content box; NaN
    // when the content has none (the box's bottom edge stands in).
    float first_baseline = std::numeric_limits<float>::quiet_NaN();
};

// Measures a leaf's content box. known_* are content-box sizes the layout has
// already fixed. `available.width` is the content-box width to wrap in: a
// finite value, +inf for "as wide as the content wants" (max-content) or 0
// for the narrowest it can be (min-content, e.g. the longest word).
// `available.height` is +inf unless the height is known: content only wraps
// by width. Results are cached within one compute pass.
using MeasureFn =
    std::function<LayoutMeasure(std::optional<float> known_width, std::optional<float> known_height, Size available)>;

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Children must have been requested before their parent.
    LayoutId request_layout(const Style& style, std::span<const LayoutId> children);
    LayoutId request_layout(const Style& style, std::initializer_list<LayoutId> children) {
        return request_layout(style, std::span<const LayoutId>(children.begin(), children.size()));
    }
    LayoutId request_measured_layout(const Style& style, MeasureFn measure);

    // Lays out the tree under `root`. Percentages on the root and vw/vh refer
    // to window_size; the root is placed at `origin` in window coordinates and
    // is as large as its style says, or fits its content (within the window)
    // where its style leaves a size auto, so a window root wants size 100%.
    // May be called for several roots (overlays) in one frame.
    void compute_layout(LayoutId root, Size window_size, float rem_size, Point origin = {});

    // Border box in window coordinates, logical px, unrounded (snapping is the
    // painter's job). Zero-sized at the parent's origin for display none.
    Bounds bounds(LayoutId id) const;
    // The padding box and the content box, for clipping and text placement.
    Bounds padding_bounds(LayoutId id) const;
    Bounds content_bounds(LayoutId id) const;
    Edges<float> border_widths(LayoutId id) const;
    // First baseline as an offset from the top of the border box; NaN if none.
    float first_baseline(LayoutId id) const;
    // Scrollable extent measured like the padding box: the children's margin
    // boxes (and their visible overflow) plus the trailing padding, never
    // smaller than the padding box. Max scroll offset = content_size -
    // padding_bounds().size.
    Size content_size(LayoutId id) const;

    std::size_t node_count() const;
    // Forgets all nodes; keeps the storage.
    void clear();

    // Measure callback invocations in the last compute pass (for tests).
    std::size_t measure_calls() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelmo::gui
