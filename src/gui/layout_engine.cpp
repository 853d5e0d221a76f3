/*
 * Builds a tree of layout nodes and computes their sizes and positions in a flexbox manner.
 * Callers request children before parents, run compute_layout on the root, read the results by id,
 * and call clear before building the next tree. layout_node is the recursive centre: it resolves
 * the style against the parent, settles which sizes are known, tries the node's cache, and
 * otherwise hands over to layout_leaf or layout_flex. A pass number, raised by compute_layout and
 * clear, marks older cached values as stale without erasing them.
 */
#include "gui/layout_engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "gui/layout_tree.h"

namespace kelmo::gui {

using namespace layout;

namespace {

// Non-finite numbers from a style are treated as absent rather than
// spreading through the tree.
Length sane(Length l) { return std::isfinite(l.value) ? l : auto_length(); }
// These lengths have no auto to fall back on, so a non-finite one becomes zero.
DefiniteLength sane(DefiniteLength l) { return std::isfinite(l.value) ? l : px(0); }
float sane_width(float v) { return std::isfinite(v) && v > 0 ? v : 0.f; }
template <class T>
Edges<T> sane(const Edges<T>& e) {
    return {sane(e.top), sane(e.right), sane(e.bottom), sane(e.left)};
}

// Reduces a public style to what the solver reads, filling in defaults for unset alignment and
// replacing unusable numbers once, so later steps need not check them.
NodeStyle compact(const Style& s) {
    NodeStyle n;
    n.display = s.display;
    n.direction = s.direction;
    n.wrap = s.wrap;
    n.position = s.position;
    n.overflow = {s.overflow.x, s.overflow.y};
    n.align_items = s.align_items.value_or(AlignItems::Stretch);
    n.align_self = s.align_self.value_or(AlignSelf::Auto);
    n.align_content = s.align_content.value_or(AlignContent::Stretch);
    n.justify = s.justify_content;
    n.grow = std::isfinite(s.flex_grow) ? std::max(0.f, s.flex_grow) : 0.f;
    // A non-finite shrink falls back to 1, while a non-finite grow falls back to 0.
    n.shrink = std::isfinite(s.flex_shrink) ? std::max(0.f, s.flex_shrink) : 1.f;
    n.basis = sane(s.flex_basis);
    n.gap = {sane(s.gap.width), sane(s.gap.height)};
    n.padding = sane(s.padding);
    n.margin = sane(s.margin);
    n.inset = sane(s.inset);
    const Edges<float>& b = s.border_widths;
    n.border = {sane_width(b.top), sane_width(b.right), sane_width(b.bottom), sane_width(b.left)};
    n.size = {sane(s.size.width), sane(s.size.height)};
    n.min = {sane(s.min_size.width), sane(s.min_size.height)};
    n.max = {sane(s.max_size.width), sane(s.max_size.height)};
    // Zero and negative ratios are dropped too, since layout_node divides by the ratio.
    n.aspect = s.aspect_ratio && std::isfinite(*s.aspect_ratio) && *s.aspect_ratio > 0 ? *s.aspect_ratio : kNone;
    auto fraction = [](const Length& l) { return l.kind == Length::Kind::Fraction; };
    // Bit 0 of uses_parent means the parent's width matters, bit 1 its height. Top and bottom
    // padding set bit 0 because resolve_style takes all padding against the width.
    if (fraction(s.size.width) || fraction(s.min_size.width) || fraction(s.max_size.width) ||
        fraction(s.padding.top) || fraction(s.padding.right) || fraction(s.padding.bottom) ||
        fraction(s.padding.left))
        n.uses_parent |= 1;
    if (fraction(s.size.height) || fraction(s.min_size.height) || fraction(s.max_size.height)) n.uses_parent |= 2;
    n.fraction_margin = fraction(s.margin.top) || fraction(s.margin.right) || fraction(s.margin.bottom) ||
                        fraction(s.margin.left);
    return n;
}

std::optional<float> opt(float v) { return has(v) ? std::optional<float>(v) : std::nullopt; }

bool same_input(const LayoutInput& a, const LayoutInput& b) {
    return same(a.known[0], b.known[0]) && same(a.known[1], b.known[1]) && same(a.parent[0], b.parent[0]) &&
           same(a.parent[1], b.parent[1]) && same(a.avail[0], b.avail[0]) && same(a.avail[1], b.avail[1]) &&
           a.indefinite == b.indefinite;
}

}  // namespace

// Keeps one resolved style per node, valid for the current pass and parent size. The returned
// reference points into that slot, so a later call for the same node with another relevant parent
// size overwrites it.
const Resolved& LayoutEngine::Impl::resolve_style(LayoutId id, const A2& parent) {
    const NodeStyle& s = nodes[id].style;
    // Parent sizes that the style doesn't use are left out of the key, so a style without
    // fractions is resolved once per pass.
    A2 key{(s.uses_parent & 1) || s.fraction_margin ? parent[0] : kNone, s.uses_parent & 2 ? parent[1] : kNone};
    Resolved& r = resolved[id];
    if (r.pass == pass && same(r.parent[0], key[0]) && same(r.parent[1], key[1])) return r;
    r.pass = pass;
    r.parent = key;
    r.padding = resolve_edges(s.padding, parent[0]);
    const Length* margins[4] = {&s.margin.top, &s.margin.right, &s.margin.bottom, &s.margin.left};
    for (int e = 0; e < 4; ++e) {
        r.margin_auto[e] = margins[e]->is_auto();
        // All four margins resolve against the parent's width: 10% in a parent 400 wide and 200
        // high is 40 at the top as well as at the left. Auto margins are also flagged separately.
        r.margin[e] = or_zero(resolve(*margins[e], parent[0]));
    }
    // Padding plus border for each axis; a box that is sized from its own style or content never
    // gets smaller than this.
    r.pb = {r.padding.left + r.padding.right + s.border.left + s.border.right,
            r.padding.top + r.padding.bottom + s.border.top + s.border.bottom};
    for (int a = 0; a < 2; ++a) {
        r.size[a] = resolve(s.size[a], parent[a]);
        r.min[a] = resolve(s.min[a], parent[a]);
        r.max[a] = resolve(s.max[a], parent[a]);
    }
    return r;
}

// Overwrites the results of the whole subtree, so a node hidden in this pass doesn't keep the
// bounds of an earlier one.
void LayoutEngine::Impl::hide_subtree(LayoutId id, Point origin) {
    NodeResult& r = results[id];
    r = NodeResult{};
    r.origin = origin;
    const Node& n = nodes[id];
    for (std::uint32_t k = 0; k < n.child_count; ++k) hide_subtree(children[n.first_child + k], origin);
}

// With `perform` false this only measures and leaves the node's result alone; with it true the
// result is stored at `origin`. The returned size includes padding and border.
LayoutOutput LayoutEngine::Impl::layout_node(LayoutId id, const LayoutInput& given, bool perform, Point origin) {
    const Node& n = nodes[id];
    const NodeStyle& s = n.style;
    if (s.display == Display::None) {
        if (perform) hide_subtree(id, origin);
        return {};
    }
    // The parent's size only matters through fractions; dropping it otherwise
    // lets measurements made before and after the parent knew its size share
    // cache entries.
    LayoutInput in = given;
    // Like a browser's block axis: auto heights come from the content, the
    // height on offer never squeezes or wraps anything.
    in.avail[1] = kMaxContent;
    if (!(s.uses_parent & 1) && !s.fraction_margin) in.parent[0] = kNone;
    if (!(s.uses_parent & 2)) in.parent[1] = kNone;

    const Resolved& r = resolve_style(id, in.parent);
    const Edges<float>& padding = r.padding;
    const Edges<float>& border = s.border;
    const A2& pb = r.pb;
    // Copies, because the adjustments below must not leak into the memoised style.
    A2 ss = r.size, mn = r.min, mx = r.max;
    for (int a = 0; a < 2; ++a)
        if ((in.content_only >> a) & 1) ss[a] = mn[a] = mx[a] = kNone;
    if (has(s.aspect)) {
        // The ratio is width over height: a width of 200 with ratio 2 gives a height of 100. This
        // runs before the limits, which then clamp each axis on its own.
        if (has(ss[0]) && !has(ss[1])) ss[1] = ss[0] / s.aspect;
        else if (has(ss[1]) && !has(ss[0])) ss[0] = ss[1] * s.aspect;
    }
    A2 known;
    for (int a = 0; a < 2; ++a) {
        // Padding and border win over the maximum: a width of 10 with maximum 20 and 30 of padding
        // and border becomes 30.
        if (has(ss[a])) ss[a] = std::max(clamp_opt(ss[a], mn[a], mx[a]), pb[a]);
        // A size passed by the parent overrides the style and is taken unclamped.
        known[a] = has(in.known[a]) ? in.known[a] : ss[a];
    }
    // Repeated for sizes that came from the parent: a passed width of 300 with ratio 1.5 gives a
    // height of 200, this time clamped at once.
    if (has(s.aspect)) {
        if (has(known[0]) && !has(known[1]))
            known[1] = std::max(clamp_opt(known[0] / s.aspect, mn[1], mx[1]), pb[1]);
        else if (has(known[1]) && !has(known[0]))
            known[0] = std::max(clamp_opt(known[1] * s.aspect, mn[0], mx[0]), pb[0]);
    }

    // A height is definite when the style gives it or the parent passed a
    // definite one; auto heights are content-based. Widths, as in a browser,
    // count as definite once they are known.
    std::uint8_t indefinite = 0;
    if (!has(ss[1]) && (!has(in.known[1]) || (in.indefinite & 2))) indefinite = 2;
    // Bit 0 marks the width as indefinite, bit 1 the height.
    if (!has(known[0])) indefinite |= 1;
    in.indefinite = indefinite;

    // The result depends on the resolved sizes, the parent's size where
    // fractions use it, and the available space along free axes only.
    const bool leaf = n.child_count == 0;
    const bool measured = n.measure >= 0;
    LayoutInput key;
    key.known = known;
    key.parent = in.parent;
    // layout_leaf never reads this flag, so leaf calls that differ only there can share an entry.
    key.indefinite = leaf ? 0 : indefinite;
    // Space on a known axis has no effect, so it is set to zero: offers of 300 and 500 to a node
    // of width 100 give the same key.
    for (int a = 0; a < 2; ++a) key.avail[a] = has(known[a]) ? 0.f : in.avail[a];

    NodeCache& nc = cache[id];
    const CacheEntry* hit = nullptr;
    // Performing a container can't use the cache, because the run also has to place its children.
    // A leaf has none, so its cached output is enough.
    if (!perform || leaf) {
        for (const auto& e : nc.entries)
            if (e.pass == pass && same_input(e.in, key)) {
                hit = &e;
                break;
            }
        // A leaf whose size is fixed may reuse an earlier measurement that
        // produced exactly that size (text laid out at that width).
        if (!hit && measured && has(known[0]) && has(known[1]))
            for (const auto& e : nc.entries)
                if (e.pass == pass && e.out.size[0] == known[0] && e.out.size[1] == known[1]) {
                    hit = &e;
                    break;
                }
    }

    LayoutOutput out;
    if (hit) {
        out = hit->out;
    } else {
        out = leaf ? layout_leaf(id, in, known, pb, padding, border, mn, mx)
                   : layout_flex(id, in, perform, origin, known, pb, padding, border, mn, mx);
        if (!perform || leaf) {
            // The slots form a ring, so a new entry replaces the oldest one.
            CacheEntry& slot = nc.entries[nc.next];
            nc.next = static_cast<std::uint8_t>((nc.next + 1) % kCacheSlots);
            slot.pass = pass;
            slot.in = key;
            slot.out = out;
        }
    }

    // Done after a cache hit too, since the cache holds no origin and earlier measuring stored no
    // result.
    if (perform) {
        NodeResult& r = results[id];
        r.origin = origin;
        r.size = {out.size[0], out.size[1]};
        r.baseline = out.baseline;
        r.content = {out.content[0], out.content[1]};
        r.padding = padding;
        r.border = border;
    }
    return out;
}

// Sizes a node without children. The measure callback works in content size, so padding and border
// come off before the call and go back on after it. Without a callback the content counts as zero.
LayoutOutput LayoutEngine::Impl::layout_leaf(LayoutId id, const LayoutInput& in, const A2& known, const A2& pb,
                                             const Edges<float>& padding, const Edges<float>& border, const A2& mn,
                                             const A2& mx) {
    const Node& n = nodes[id];
    LayoutOutput out;
    A2 measured{0, 0};
    if (n.measure >= 0) {
        A2 ck, ca;
        for (int a = 0; a < 2; ++a) {
            // A known width of 100 with 20 of padding and border leaves 80 for the content.
            ck[a] = has(known[a]) ? std::max(0.f, known[a] - pb[a]) : kNone;
            if (has(ck[a])) {
                ca[a] = ck[a];
            } else if (a == 1) {
                ca[a] = kInf;  // content grows downwards; only widths wrap
            } else if (definite(in.avail[a])) {
                ca[a] = std::max(0.f, in.avail[a] - pb[a]);
                // The maximum limits wrapping as well: 300 on offer, a maximum of 200 and 20 of
                // padding and border let the content use 180, not 280.
                if (has(mx[a])) ca[a] = std::min(ca[a], std::max(0.f, mx[a] - pb[a]));
            } else {
                // An offer that is not definite becomes unlimited width if positive and zero
                // otherwise; only the unlimited one is then cut to the maximum.
                ca[a] = in.avail[a] > 0 ? kInf : 0.f;
                if (ca[a] == kInf && has(mx[a])) ca[a] = std::max(0.f, mx[a] - pb[a]);
            }
        }
        ++measure_calls;
        LayoutMeasure m = measures[static_cast<std::size_t>(n.measure)](opt(ck[0]), opt(ck[1]), Size{ca[0], ca[1]});
        // A misbehaving callback must not poison the tree.
        auto sane = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.f; };
        measured = {sane(m.size.width), sane(m.size.height)};
        // The callback counts from the top of the content; the stored baseline counts from the
        // outer top edge of the box.
        if (std::isfinite(m.first_baseline)) out.baseline = m.first_baseline + padding.top + border.top;
    }
    for (int a = 0; a < 2; ++a)
        out.size[a] = has(known[a]) ? known[a] : std::max(clamp_opt(measured[a] + pb[a], mn[a], mx[a]), pb[a]);
    A2 border_sum{border.left + border.right, border.top + border.bottom};
    A2 padding_sum{padding.left + padding.right, padding.top + padding.bottom};
    for (int a = 0; a < 2; ++a)
        out.content[a] = std::max(out.size[a] - border_sum[a], measured[a] + padding_sum[a]);
    return out;
}

LayoutEngine::LayoutEngine() : impl_(std::make_unique<Impl>()) {}
// Defined where Impl is a complete type, which unique_ptr needs to delete it.
LayoutEngine::~LayoutEngine() = default;

// The id is the node's index, valid until clear. Nodes and results grow together so that one id
// serves both.
LayoutId LayoutEngine::request_layout(const Style& style, std::span<const LayoutId> kids) {
    Impl& d = *impl_;
    auto id = static_cast<LayoutId>(d.nodes.size());
    Node n;
    n.style = compact(style);
    n.first_child = static_cast<std::uint32_t>(d.children.size());
    n.child_count = static_cast<std::uint32_t>(kids.size());
    // Lower ids for children also rule out cycles, which the recursion could not survive. The
    // check runs only in builds with assertions.
    for ([[maybe_unused]] LayoutId k : kids) assert(k < id && "children are requested before their parent");
    // The ids are copied into one contiguous range, so the caller's span need only last for the
    // call.
    d.children.insert(d.children.end(), kids.begin(), kids.end());
    d.nodes.push_back(n);
    d.results.emplace_back();
    return id;
}

// The callback is kept until clear and called during compute_layout, so whatever it refers to must
// live that long.
LayoutId LayoutEngine::request_measured_layout(const Style& style, MeasureFn measure) {
    Impl& d = *impl_;
    LayoutId id = request_layout(style, std::span<const LayoutId>{});
    d.nodes[id].measure = static_cast<std::int32_t>(d.measures.size());
    d.measures.push_back(std::move(measure));
    return id;
}

void LayoutEngine::compute_layout(LayoutId root, Size window_size, float rem_size, Point origin) {
    Impl& d = *impl_;
    assert(root < d.nodes.size());
    // Outdates all cached sizes, since the rem size and the window may differ from the last call.
    ++d.pass;
    d.rem = rem_size;
    d.window = window_size;
    d.measure_calls = 0;
    // These arrays only grow; entries left from a larger tree are ignored by their pass number.
    if (d.cache.size() < d.nodes.size()) d.cache.resize(d.nodes.size());
    if (d.resolved.size() < d.nodes.size()) d.resolved.resize(d.nodes.size());
    // The solver keeps item and line records of every container on the
    // current recursion path; their total never exceeds the node count, so
    // this reservation keeps references into them stable.
    d.items.clear();
    d.items.reserve(d.nodes.size() + 1);
    d.lines.clear();
    d.lines.reserve(d.nodes.size() + 1);

    const NodeStyle& s = d.nodes[root].style;
    // The window stands in for the root's parent. With a window 800 wide and side margins of 10,
    // the root is offered 780 and starts 10 to the right of `origin`.
    Edges<float> margin = d.resolve_edges(s.margin, window_size.width);
    LayoutInput in;
    in.parent = {window_size.width, window_size.height};
    in.avail = {std::max(0.f, window_size.width - margin.left - margin.right),
                std::max(0.f, window_size.height - margin.top - margin.bottom)};
    d.layout_node(root, in, true, origin + Point{margin.left, margin.top});
}

Bounds LayoutEngine::bounds(LayoutId id) const {
    // An unknown id throws std::out_of_range here and in the other getters of results. Before
    // compute_layout they return the defaults of a new node.
    const NodeResult& r = impl_->results.at(id);
    return {r.origin, r.size};
}

Bounds LayoutEngine::padding_bounds(LayoutId id) const {
    const NodeResult& r = impl_->results.at(id);
    return Bounds{r.origin, r.size}.inset(r.border);
}

// Removes the border and then the padding, both as resolved when the node was last laid out.
Bounds LayoutEngine::content_bounds(LayoutId id) const {
    const NodeResult& r = impl_->results.at(id);
    return Bounds{r.origin, r.size}.inset(r.border).inset(r.padding);
}

Edges<float> LayoutEngine::border_widths(LayoutId id) const { return impl_->results.at(id).border; }

float LayoutEngine::first_baseline(LayoutId id) const { return impl_->results.at(id).baseline; }

Size LayoutEngine::content_size(LayoutId id) const { return impl_->results.at(id).content; }

std::size_t LayoutEngine::node_count() const { return impl_->nodes.size(); }

// Ids start again from 0, so old ids must not be used afterwards: they may name other nodes.
void LayoutEngine::clear() {
    Impl& d = *impl_;
    d.nodes.clear();
    d.results.clear();
    d.children.clear();
    d.measures.clear();
    // Cache entries carry their pass number; a new pass ignores old ones.
    ++d.pass;
}

// Counts callbacks run by the latest compute_layout; answers from the cache don't add to it.
std::size_t LayoutEngine::measure_calls() const { return impl_->measure_calls; }

}  // namespace kelmo::gui
