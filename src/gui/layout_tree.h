#pragma once
// Internals of LayoutEngine: flat node storage and the per-pass solver state.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "gui/layout_engine.h"

namespace kelmo::gui {

namespace layout {

inline constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
// Available space: finite = definite, +inf = max-content, -inf = min-content.
inline constexpr float kMaxContent = kInf;
inline constexpr float kMinContent = -kInf;

inline bool has(float v) { return !std::isnan(v); }
inline bool definite(float avail) { return std::isfinite(avail); }
inline float or_zero(float v) { return has(v) ? v : 0.f; }
// CSS clamp: min wins over max; NaN bounds are absent.
inline float clamp_opt(float v, float lo, float hi) {
    if (has(hi) && v > hi) v = hi;
    if (has(lo) && v < lo) v = lo;
    return v;
}
inline bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

using A2 = std::array<float, 2>;  // [0] = x / width, [1] = y / height

enum Side : int { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
inline int start_side(int axis) { return axis == 0 ? kLeft : kTop; }
inline int end_side(int axis) { return axis == 0 ? kRight : kBottom; }

// The part of a Style the solver reads.
struct NodeStyle {
    Display display = Display::Flex;
    FlexDirection direction = FlexDirection::Row;
    FlexWrap wrap = FlexWrap::NoWrap;
    Position position = Position::Relative;
    std::array<Overflow, 2> overflow{};
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    AlignContent align_content = AlignContent::Stretch;
    JustifyContent justify = JustifyContent::Start;
    float grow = 0, shrink = 1;
    Length basis;
    std::array<DefiniteLength, 2> gap{};  // [0] between columns, [1] between rows
    Edges<Length> padding, margin, inset;
    Edges<float> border;
    std::array<Length, 2> size{}, min{}, max{};
    float aspect = kNone;
    // Bit per axis: some own length is a fraction of the parent's size.
    std::uint8_t uses_parent = 0;
    bool fraction_margin = false;
};

struct Node {
    NodeStyle style;
    std::uint32_t first_child = 0, child_count = 0;
    std::int32_t measure = -1;  // index into measures
};

struct NodeResult {
    Point origin;  // window coordinates
    Size size;
    float baseline = kNone;
    Size content;
    Edges<float> padding, border;
};

// A node's own lengths in px, resolved once per pass and parent size.
struct Resolved {
    std::uint32_t pass = 0;
    A2 parent{};  // the parts of the parent's size the lengths used
    Edges<float> padding;
    std::array<float, 4> margin{};
    std::array<bool, 4> margin_auto{};
    A2 pb{}, size{}, min{}, max{};
};

struct LayoutInput {
    A2 known{kNone, kNone};   // border box fixed by the parent
    A2 parent{kNone, kNone};  // parent's content box, for fractions
    A2 avail{kMaxContent, kMaxContent};
    // Bit per axis: size the content as if the node's own size, min and max
    // were auto (flex base size, content size suggestion).
    std::uint8_t content_only = 0;
    // Bit per axis: the known size came from content (a browser would call
    // it indefinite); fraction flex bases of the children then mean content.
    std::uint8_t indefinite = 0;
};

struct LayoutOutput {
    A2 size{0, 0};
    float baseline = kNone;  // from the border box top
    A2 content{0, 0};        // scrollable extent, padding-box based
};

struct CacheEntry {
    std::uint32_t pass = 0;
    LayoutInput in;
    LayoutOutput out;
};
inline constexpr int kCacheSlots = 4;
struct NodeCache {
    std::array<CacheEntry, kCacheSlots> entries{};
    std::uint8_t next = 0;
};

// One flex item while its container is being solved.
struct Item {
    LayoutId id = 0;
    std::array<float, 4> margin{};
    std::array<bool, 4> margin_auto{};
    A2 msum{};  // margins per axis
    A2 size{}, min{}, max{};  // resolved style, NaN = auto / none
    A2 pb{};                  // padding + border
    AlignSelf align = AlignSelf::Stretch;
    float grow = 0, shrink = 1;
    bool main_visible = true;  // overflow visible along the main axis
    bool content_basis = false;
    bool basis_max_content = false;  // the basis is the max-content size
    bool frozen = false;
    bool min_known = false;
    float basis = 0, inner_basis = 0, hypo = 0, target = 0;
    float min_main = 0, min_upper = kInf;
    float violation = 0;
    float cross = 0;
    float baseline = kNone;
    // Cross size and baseline the max-content basis measurement produced.
    float basis_cross = kNone, basis_baseline = kNone;
    A2 pos{};
};

struct Line {
    std::uint32_t begin = 0, end = 0;
    float cross = 0, offset = 0, max_above = 0;
};

}  // namespace layout

struct LayoutEngine::Impl {
    std::vector<layout::Node> nodes;
    std::vector<layout::NodeResult> results;
    std::vector<LayoutId> children;
    std::vector<MeasureFn> measures;
    std::vector<layout::NodeCache> cache;
    std::vector<layout::Resolved> resolved;
    std::vector<layout::Item> items;  // stack of the containers being solved
    std::vector<layout::Line> lines;
    std::uint32_t pass = 0;
    float rem = 16;
    Size window;
    std::size_t measure_calls = 0;

    [[gnu::always_inline]] float resolve(const Length& l, float basis) const {
        switch (l.kind) {
            case Length::Kind::Auto: return layout::kNone;
            case Length::Kind::Px: return l.value;
            case Length::Kind::Rem: return l.value * rem;
            case Length::Kind::Fraction: return layout::has(basis) ? l.value * basis : layout::kNone;
            case Length::Kind::WindowWidth: return l.value * window.width;
            case Length::Kind::WindowHeight: return l.value * window.height;
        }
        return layout::kNone;
    }
    float resolve(const DefiniteLength& l, float basis) const {
        switch (l.kind) {
            case DefiniteLength::Kind::Px: return l.value;
            case DefiniteLength::Kind::Rem: return l.value * rem;
            case DefiniteLength::Kind::Fraction: return layout::has(basis) ? l.value * basis : layout::kNone;
        }
        return layout::kNone;
    }
    [[gnu::always_inline]] Edges<float> resolve_edges(const Edges<Length>& e, float basis) const {
        return {layout::or_zero(resolve(e.top, basis)), layout::or_zero(resolve(e.right, basis)),
                layout::or_zero(resolve(e.bottom, basis)), layout::or_zero(resolve(e.left, basis))};
    }

    // Sizes the node (and, when `perform`, places its subtree with its border
    // box at `origin`).
    layout::LayoutOutput layout_node(LayoutId id, const layout::LayoutInput& in, bool perform, Point origin);
    layout::LayoutOutput layout_leaf(LayoutId id, const layout::LayoutInput& in, const layout::A2& known,
                                     const layout::A2& pb, const Edges<float>& padding, const Edges<float>& border,
                                     const layout::A2& mn, const layout::A2& mx);
    layout::LayoutOutput layout_flex(LayoutId id, const layout::LayoutInput& in, bool perform, Point origin,
                                     const layout::A2& known, const layout::A2& pb, const Edges<float>& padding,
                                     const Edges<float>& border, const layout::A2& mn, const layout::A2& mx);
    void hide_subtree(LayoutId id, Point origin);
    // Lengths of `id` against its parent's content box `parent`.
    const layout::Resolved& resolve_style(LayoutId id, const layout::A2& parent);
};

}  // namespace kelmo::gui
