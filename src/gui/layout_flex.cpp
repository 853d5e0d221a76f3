// The flex container algorithm (CSS Flexible Box Layout, border-box sizing).
#include <algorithm>
#include <cassert>
#include <cmath>

#include "gui/layout_tree.h"

namespace kelmo::gui {

using namespace layout;

namespace {

// Auto defers to the container's align_items, and any other value wins over it. The solver stores
// the result per item, so the later steps do not meet Auto.
AlignSelf resolved_align(AlignSelf self, AlignItems items) {
    if (self != AlignSelf::Auto) return self;
    switch (items) {
        case AlignItems::Start: return AlignSelf::Start;
        case AlignItems::Center: return AlignSelf::Center;
        case AlignItems::End: return AlignSelf::End;
        case AlignItems::Stretch: return AlignSelf::Stretch;
        case AlignItems::Baseline: return AlignSelf::Baseline;
    }
    return AlignSelf::Stretch;
}

// Takes a margin off the space on offer, but passes the min-content and max-content markers
// through untouched, since subtracting from a marker would turn it into an ordinary size. The
// result stops at 0: 100 on offer with margins of 120 gives 0, not -20.
float avail_minus(float avail, float d) { return definite(avail) ? std::max(0.f, avail - d) : avail; }

// Leading space and space between items for distributed alignment. Without
// room they fall back to start, as browsers do (only plain centre and end
// overflow on the start side).
struct Distribution {
    // The offset goes before the first entry. The between part is added on top of the regular gap,
    // which the callers have already taken out of the free space.
    float offset = 0, between = 0;
};

// With free = 60 and n = 3, space-between gives 30 between entries, space-around 20 between and 10
// in front, space-evenly 15 for both. A single entry under space-between stays at the start, and
// the n > 1 test also avoids dividing by 0. Callers pass at least one entry.
Distribution distribute(float free, std::size_t n, JustifyContent j) {
    Distribution d;
    auto count = static_cast<float>(n);
    switch (j) {
        case JustifyContent::Start: break;
        case JustifyContent::Center: d.offset = free / 2; break;
        case JustifyContent::End: d.offset = free; break;
        case JustifyContent::SpaceBetween:
            if (free > 0 && n > 1) d.between = free / (count - 1);
            break;
        case JustifyContent::SpaceAround:
            if (free > 0) {
                d.between = free / count;
                d.offset = d.between / 2;
            }
            break;
        case JustifyContent::SpaceEvenly:
            if (free > 0) {
                d.between = free / (count + 1);
                d.offset = d.between;
            }
            break;
    }
    return d;
}

// Lets lines share distribute() with items. Stretch maps to Start because place_lines has by then
// either given the free space to the lines or found none to give.
JustifyContent as_justify(AlignContent a) {
    switch (a) {
        case AlignContent::Start:
        case AlignContent::Stretch: return JustifyContent::Start;
        case AlignContent::Center: return JustifyContent::Center;
        case AlignContent::End: return JustifyContent::End;
        case AlignContent::SpaceBetween: return JustifyContent::SpaceBetween;
        case AlignContent::SpaceAround: return JustifyContent::SpaceAround;
        case AlignContent::SpaceEvenly: return JustifyContent::SpaceEvenly;
    }
    return JustifyContent::Start;
}

// One flex container being solved. Its items and lines live on the engine's
// stacks for as long as the solve runs.
class FlexSolver {
public:
    FlexSolver(LayoutEngine::Impl& e, LayoutId id, const LayoutInput& in, bool perform, Point origin,
               const A2& known, const A2& pb, const Edges<float>& padding, const Edges<float>& border, const A2& mn,
               const A2& mx)
        : e_(e), node_(e.nodes[id]), s_(node_.style), in_(in), perform_(perform), origin_(origin), known_(known),
          pb_(pb), padding_(padding), border_(border), mn_(mn), mx_(mx) {
        row_ = s_.direction == FlexDirection::Row || s_.direction == FlexDirection::RowReverse;
        reverse_ = s_.direction == FlexDirection::RowReverse || s_.direction == FlexDirection::ColumnReverse;
        wrap_ = s_.wrap == FlexWrap::Wrap;
        // Axis 0 is horizontal and 1 vertical, so m_ and c_ index the same A2 arrays whichever way
        // the container runs. Code that uses 0 and 1 directly means the physical axes.
        m_ = row_ ? 0 : 1;
        c_ = 1 - m_;
        // The marks record how deep the shared stacks are at the start. Laying out a child can
        // start another solver on the same engine; that one pushes above these marks and must be
        // gone before this solver pushes again.
        items_base_ = e_.items.size();
        lines_base_ = e_.lines.size();
    }
    // Cuts the stacks back to where this solver found them. That works because solvers end in the
    // reverse order of their start, so everything above the marks is this solver's own.
    ~FlexSolver() {
        e_.items.resize(items_base_);
        e_.lines.resize(lines_base_);
    }
    FlexSolver(const FlexSolver&) = delete;
    FlexSolver& operator=(const FlexSolver&) = delete;

    // The order matters: bases decide the main size, the main size decides the line breaks, and
    // flexing fixes each item's main size. Cross sizes come after that because wrapped text gets
    // its height from its final width. Lines can be placed once their cross sizes exist, and items
    // are aligned within placed lines.
    LayoutOutput solve() {
        resolve_space();
        collect_items();
        for (Item* it = first_; it != last_; ++it) determine_basis(*it);
        inner_main_ = has(inner_known_[m_]) ? inner_known_[m_] : intrinsic_main();
        collect_lines();
        for (Line* l = lines_first_; l != lines_last_; ++l) resolve_flexible_lengths(*l);
        for (Item* it = first_; it != last_; ++it) hypothetical_cross(*it);
        for (Line* l = lines_first_; l != lines_last_; ++l) line_cross(*l);
        place_lines();
        for (Line* l = lines_first_; l != lines_last_; ++l) {
            align_cross(*l);
            place_main(*l);
        }

        LayoutOutput out;
        // From here inner_ is complete on both axes. Performing children resolve their fractions
        // against it, while the measuring steps above had inner_known_, which may lack an axis.
        inner_[m_] = inner_main_;
        inner_[c_] = inner_cross_;
        // A known size is returned as given instead of being rebuilt from the inner size, which
        // stops at 0. With a known width of 10 and 16 of padding and border, rebuilding would
        // report 16.
        for (int a = 0; a < 2; ++a) out.size[a] = has(known_[a]) ? known_[a] : inner_[a] + pb_[a];
        padding_box_ = {out.size[0] - border_.left - border_.right, out.size[1] - border_.top - border_.bottom};
        // A measuring pass stops short of placing children, so extent_ stays 0 and the reported
        // content equals the padding box. Absolute children come last: they need the final padding
        // box and inner size, and contribute to the scrollable extent but not to the container's
        // size.
        if (perform_) {
            for (Item* it = first_; it != last_; ++it) perform_item(*it);
            for (std::uint32_t k = 0; k < node_.child_count; ++k) {
                LayoutId child = e_.children[node_.first_child + k];
                const NodeStyle& cs = e_.nodes[child].style;
                if (cs.display != Display::None && cs.position == Position::Absolute) perform_absolute(child);
            }
        }
        out.content = {std::max(padding_box_[0], extent_[0]), std::max(padding_box_[1], extent_[1])};
        out.baseline = first_baseline();
        return out;
    }

private:
    float margin_sum(const Item& it, int axis) const { return it.msum[axis]; }
    // One auto margin on the cross axis is enough to switch off stretching and baseline alignment.
    // preset_cross, align_cross and perform_item must agree on this test, or an item would be
    // measured at one size and placed at another.
    bool cross_auto(const Item& it) const {
        return it.margin_auto[start_side(c_)] || it.margin_auto[end_side(c_)];
    }
    // Items with auto cross margins take no part in baseline alignment.
    bool on_baseline(const Item& it) const { return it.align == AlignSelf::Baseline && !cross_auto(it); }
    // The n > 1 test also protects the unsigned n - 1, which would wrap to a huge number for an
    // empty container.
    float gaps(std::size_t n) const { return n > 1 ? gap_m_ * static_cast<float>(n - 1) : 0.f; }
    Point content_origin() const { return {border_.left + padding_.left, border_.top + padding_.top}; }

    void resolve_space() {
        for (int a = 0; a < 2; ++a) {
            // Axes that are not fixed keep kNone here, and later code tests for that to tell a
            // settled size from one that must come from the content. Padding and border larger
            // than the known size leave 0.
            inner_known_[a] = has(known_[a]) ? std::max(0.f, known_[a] - pb_[a]) : kNone;
            if (has(inner_known_[a])) {
                inner_avail_[a] = inner_known_[a];
            } else if (definite(in_.avail[a])) {
                inner_avail_[a] = std::max(0.f, in_.avail[a] - pb_[a]);
                // The maximum is a border-box size, so padding and border come off before
                // comparing. With 500 on offer, 20 of padding and border and a maximum of 300, the
                // items get min(480, 280) = 280.
                if (has(mx_[a])) inner_avail_[a] = std::min(inner_avail_[a], std::max(0.f, mx_[a] - pb_[a]));
            } else {
                inner_avail_[a] = in_.avail[a];
            }
        }
        // A gap given as a fraction of a size that is still unknown counts as 0. Since
        // inner_known_ does not change afterwards, the gaps stay the same through the whole solve.
        gap_m_ = or_zero(e_.resolve(s_.gap[m_], inner_known_[m_]));
        gap_c_ = or_zero(e_.resolve(s_.gap[c_], inner_known_[c_]));
    }

    void collect_items() {
        for (std::uint32_t k = 0; k < node_.child_count; ++k) {
            LayoutId child = e_.children[node_.first_child + k];
            const NodeStyle& cs = e_.nodes[child].style;
            if (cs.display == Display::None) {
                // A hidden child gets no item and so takes no gap or line space. Its subtree is
                // still handled in the performing pass, so its nodes do not keep bounds from
                // elsewhere.
                if (perform_) e_.hide_subtree(child, origin_);
                continue;
            }
            if (cs.position == Position::Absolute) continue;
            // The stack must have been reserved large enough beforehand. Solvers hold raw pointers
            // and references into it while child layouts push more items, and a reallocation would
            // leave all of them dangling.
            assert(e_.items.size() < e_.items.capacity());
            Item& it = e_.items.emplace_back();
            it.id = child;
            const Resolved& r = e_.resolve_style(child, inner_known_);
            it.margin = r.margin;
            it.margin_auto = r.margin_auto;
            it.msum = {it.margin[kLeft] + it.margin[kRight], it.margin[kTop] + it.margin[kBottom]};
            it.pb = r.pb;
            it.size = r.size;
            it.min = r.min;
            it.max = r.max;
            if (has(cs.aspect)) {
                // The ratio is width over height: width 100 with aspect 2 gives height 50. It
                // fills in one missing size and has no effect here when both sizes are given or
                // neither is.
                if (has(it.size[0]) && !has(it.size[1])) it.size[1] = it.size[0] / cs.aspect;
                else if (has(it.size[1]) && !has(it.size[0])) it.size[0] = it.size[1] * cs.aspect;
            }
            // The main size stays as specified: it is the flex basis, clamped
            // later as the hypothetical size.
            if (has(it.size[c_]))
                it.size[c_] = std::max(clamp_opt(it.size[c_], it.min[c_], it.max[c_]), it.pb[c_]);
            it.align = resolved_align(cs.align_self, s_.align_items);
            // In a column the cross axis is horizontal, where text baselines give nothing to
            // align. line_cross relies on this, as it reads the top margin as a cross margin for
            // baseline items.
            if (!row_ && it.align == AlignSelf::Baseline) it.align = AlignSelf::Start;
            it.grow = cs.grow;
            it.shrink = cs.shrink;
            it.main_visible = cs.overflow[m_] == Overflow::Visible;
        }
        // The pointers are taken after the loop, once the container's items are complete and
        // contiguous on the stack. In an empty container first_ equals last_ and the item loops do
        // nothing.
        count_ = e_.items.size() - items_base_;
        first_ = e_.items.data() + items_base_;
        last_ = first_ + count_;
    }

    // Cross size an item is measured at before lines exist: its own, or the
    // container's when it will be stretched across a single definite line.
    float preset_cross(const Item& it) const {
        if (has(it.size[c_])) return it.size[c_];
        // With wrapping, a line's cross size depends on its items and is not known yet, so nothing
        // is preset. For a single line in an inner height of 100, an item with margins of 5 and 5
        // is measured at 90, the size align_cross later gives it.
        if (it.align == AlignSelf::Stretch && !cross_auto(it) && !wrap_ && has(inner_known_[c_]))
            return std::max(clamp_opt(inner_known_[c_] - margin_sum(it, c_), it.min[c_], it.max[c_]), it.pb[c_]);
        return kNone;
    }

    // Lays the item out without placing it. Passing kNone for a known size leaves that axis to the
    // content, and main_avail then chooses between min-content and max-content. Callers set
    // content_only when they want the size of the content even though the item may specify a main
    // size.
    LayoutOutput measure_item(const Item& it, float main_known, float cross_known, float main_avail,
                              bool content_only = false) {
        LayoutInput ci;
        ci.content_only = content_only ? static_cast<std::uint8_t>(1 << m_) : 0;
        ci.known[m_] = main_known;
        ci.known[c_] = cross_known;
        // Fractions inside the item see just the sizes that are already fixed. perform_item later
        // passes the settled inner_ instead, so a fraction that was open during measuring can
        // resolve then.
        ci.parent = inner_known_;
        ci.avail[m_] = main_avail;
        ci.avail[c_] = avail_minus(inner_avail_[c_], margin_sum(it, c_));
        ci.indefinite = in_.indefinite;  // flexed and stretched sizes are as definite as ours
        return e_.layout_node(it.id, ci, false, {});
    }

    float content_min(const Item& it) {
        return measure_item(it, kNone, preset_cross(it), kMinContent, true).size[m_];
    }

    // Automatic minimum size, computed only when a clamp could hit it.
    float min_main(Item& it) {
        // The result is stored, as measuring min-content means laying out the item's subtree and
        // flexing may ask repeatedly. A specified size or maximum caps the automatic minimum: with
        // a longest word of 80 and a width of 50, the item may be 50 wide.
        if (!it.min_known) {
            float v = content_min(it);
            if (has(it.size[m_])) v = std::min(v, it.size[m_]);
            if (has(it.max[m_])) v = std::min(v, it.max[m_]);
            it.min_main = std::max(v, it.pb[m_]);
            it.min_known = true;
        }
        return it.min_main;
    }

    float clamp_main(Item& it, float v) {
        if (has(it.max[m_])) v = std::min(v, it.max[m_]);
        // An automatic minimum above the padding and border cannot exceed min_upper, so a value at
        // or above that bound needs no measuring. An item with a specified width of 200 growing to
        // 250 skips it; shrinking to 150 triggers it. The maximum is applied first, so the minimum
        // wins when the two conflict.
        float lo = (it.min_known || v < it.min_upper) ? min_main(it) : it.pb[m_];
        return std::max(v, lo);
    }

    // What an item asks for when its container sizes to its content, as
    // browsers do it: its size or content size, capped by a definite flex
    // basis when it cannot grow, floored by it when it cannot shrink, then
    // clamped by min (automatic included) and max.
    float contribution(Item& it, bool max_content) {
        float v = has(it.size[m_]) ? it.size[m_]
                  : !max_content   ? content_min(it)
                  : it.basis_max_content
                      ? it.basis
                      : measure_item(it, kNone, preset_cross(it), kMaxContent, true).size[m_];
        // An item with 150 of content and a basis of 100 that cannot grow asks for 100, since it
        // would not get wider anyway. With a basis of 200 and no shrinking it asks for 200. A
        // basis that came from the content itself adds no such limit.
        if (!it.content_basis) {
            if (it.grow == 0) v = std::min(v, it.basis);
            if (it.shrink == 0) v = std::max(v, it.basis);
        }
        return clamp_main(it, v) + margin_sum(it, m_);
    }

    // Flex base size and hypothetical main size.
    void determine_basis(Item& it) {
        const NodeStyle& cs = e_.nodes[it.id].style;
        // The indefinite bit says that the container's main size came from its content. A fraction
        // basis must then stay unresolved even though a number is known by now, so that the item
        // gets the same basis as when the container was measured.
        float fb = e_.resolve(cs.basis, (in_.indefinite >> m_) & 1 ? kNone : inner_known_[m_]);
        // A fraction of an unknown size means "content", not "auto": the
        // item's own size plays no part then.
        const bool content = cs.basis.kind == Length::Kind::Fraction && !has(fb);
        it.content_basis = false;
        if (has(fb)) {
            it.basis = std::max(fb, it.pb[m_]);
        } else if (has(it.size[m_]) && !content) {
            it.basis = std::max(it.size[m_], it.pb[m_]);
        } else if (float pc = preset_cross(it); has(cs.aspect) && has(pc) && !content) {
            // Derives the main size from a cross size known in advance: in a row, a height of 90
            // with aspect 2 gives a basis of 180. In a column the ratio is divided instead.
            it.basis = std::max(row_ ? pc * cs.aspect : pc / cs.aspect, it.pb[m_]);
        } else {
            // The flex base size ignores the item's min and max.
            float avail_main = inner_avail_[m_] == kMinContent ? kMinContent : kMaxContent;
            LayoutOutput o = measure_item(it, kNone, pc, avail_main, true);
            it.basis = o.size[m_];
            it.content_basis = true;
            it.basis_max_content = avail_main == kMaxContent;
            // Kept for hypothetical_cross, which can then skip a second layout. The result is
            // reusable just when the item was free on the cross axis; with a preset cross size the
            // output would merely repeat it.
            if (avail_main == kMaxContent && !has(pc)) {
                it.basis_cross = o.size[c_];
                it.basis_baseline = o.baseline;
            }
        }
        // Shrinking is weighted by this part of the basis, so padding and border do not add to an
        // item's share of the loss.
        it.inner_basis = std::max(0.f, it.basis - it.pb[m_]);
        if (has(it.min[m_])) {
            it.min_main = std::max(it.min[m_], it.pb[m_]);
            it.min_known = true;
        } else if (!it.main_visible) {
            it.min_main = it.pb[m_];
            it.min_known = true;
        } else {
            // The automatic minimum is left uncomputed, and min_upper records the most it could
            // be: the specified size, the maximum, or the content-based basis, whichever is
            // smallest. Without any of them it stays infinite and the first clamp has to measure.
            it.min_known = false;
            float upper = kInf;
            if (has(it.size[m_])) upper = std::min(upper, it.size[m_]);
            if (has(it.max[m_])) upper = std::min(upper, it.max[m_]);
            if (it.content_basis) upper = std::min(upper, it.basis);
            it.min_upper = upper;
        }
        // The hypothetical size decides line breaks and whether a line grows or shrinks, while the
        // unclamped basis stays the starting point for flexing. min_upper must be set before this
        // call.
        it.hypo = clamp_main(it, it.basis);
    }

    void collect_lines() {
        if (count_ > 0) {
            const float limit = inner_main_;
            auto begin_line = [&](std::size_t at) {
                assert(e_.lines.size() < e_.lines.capacity());
                Line& l = e_.lines.emplace_back();
                l.begin = l.end = static_cast<std::uint32_t>(at);
            };
            // Line ranges are positions in the engine's shared item stack, not in this container,
            // so they start at items_base_. A container without items gets no line at all.
            begin_line(items_base_);
            float used = 0;
            for (std::size_t i = items_base_; i < items_base_ + count_; ++i) {
                const Item& it = e_.items[i];
                float outer = it.hypo + margin_sum(it, m_);
                // A line takes its first item however large it is, which prevents empty lines.
                // With a limit of 300, a gap of 10 and three items of 100, the third would need
                // 210 + 10 + 100 = 320 and starts a new line. The small tolerance keeps rounding
                // errors from breaking a line that fits exactly.
                if (wrap_ && e_.lines.back().end > e_.lines.back().begin && used + gap_m_ + outer > limit + 1e-3f) {
                    begin_line(i);
                    used = 0;
                }
                Line& cur = e_.lines.back();
                used += (cur.end > cur.begin ? gap_m_ : 0) + outer;
                cur.end = static_cast<std::uint32_t>(i + 1);
            }
        }
        lines_first_ = e_.lines.data() + lines_base_;
        lines_last_ = e_.lines.data() + e_.lines.size();
        line_count_ = e_.lines.size() - lines_base_;
    }

    // Inner main size of a container whose main size is not fixed. A row
    // takes its max-content width, fitted into the space on offer but not
    // below its min-content width.
    float intrinsic_main() {
        float v = 0;
        if (!row_) {
            // Heights come from laying the items out: their hypothetical
            // sizes, all on one line.
            v = gaps(count_);
            for (Item* it = first_; it != last_; ++it) v += it->hypo + margin_sum(*it, m_);
        } else if (inner_avail_[m_] == kMinContent) {
            v = min_content_main();
        } else {
            float max_content = gaps(count_);
            for (Item* it = first_; it != last_; ++it) max_content += contribution(*it, true);
            v = max_content;
            // The min-content size is worked out just when the max-content size does not fit, as
            // it can cost a layout per item. For 500 wanted and 300 on offer, a min-content size
            // of 200 gives 300 and one of 350 gives 350, overflowing the offer.
            if (definite(inner_avail_[m_]) && max_content > inner_avail_[m_])
                v = std::min(max_content, std::max(min_content_main(), inner_avail_[m_]));
        }
        // The limits are border-box sizes, so padding and border are added for the clamp and
        // removed again. Content of 50 with 20 of padding and border and a minimum of 100 becomes
        // an inner size of 80.
        return std::max(0.f, clamp_opt(v + pb_[m_], mn_[m_], mx_[m_]) - pb_[m_]);
    }

    // A wrapping container can put every item on a line of its own.
    float min_content_main() {
        // For items asking for 80 and 120 with a gap of 10, a wrapping container needs 120, the
        // larger item. One that cannot wrap needs 80 + 120 + 10 = 210.
        float acc = wrap_ ? 0.f : gaps(count_);
        for (Item* it = first_; it != last_; ++it)
            acc = wrap_ ? std::max(acc, contribution(*it, false)) : acc + contribution(*it, false);
        return acc;
    }

    void resolve_flexible_lengths(const Line& l) {
        Item* lb = e_.items.data() + l.begin;
        Item* le = e_.items.data() + l.end;
        const float space = inner_main_ - gaps(l.end - l.begin);
        float hypo_sum = 0;
        for (Item* it = lb; it != le; ++it) hypo_sum += it->hypo + margin_sum(*it, m_);
        // The direction is chosen once for the line from the clamped sizes and holds for all
        // passes below, even if later freezing changes the sign of the remaining space.
        const bool growing = hypo_sum < space;
        float initial_free = space;
        for (Item* it = lb; it != le; ++it) {
            float factor = growing ? it->grow : it->shrink;
            // Frozen items keep their hypothetical size from the start. Besides items with a zero
            // factor, these are items whose clamp already moved them against the direction of
            // flexing: one cut by its maximum while growing, or raised by its minimum while
            // shrinking.
            it->frozen = factor == 0 || (growing && it->basis > it->hypo) || (!growing && it->basis < it->hypo);
            it->target = it->frozen ? it->hypo : it->basis;
            initial_free -= it->target + margin_sum(*it, m_);
        }
        // Each pass shares out the space, clamps, and freezes the items whose clamp decides their
        // size. The rest start again from their basis with what is left. At least one item freezes
        // per pass, so the loop ends.
        for (;;) {
            float remaining = space;
            float factors = 0;
            bool any = false;
            for (Item* it = lb; it != le; ++it) {
                remaining -= (it->frozen ? it->target : it->basis) + margin_sum(*it, m_);
                if (!it->frozen) {
                    any = true;
                    factors += growing ? it->grow : it->shrink;
                }
            }
            if (!any) break;
            // Factors adding up to less than 1 take just that fraction of the initial free space.
            // A lone item with grow 0.5 and 100 to spare gets 50. The smaller magnitude wins, so
            // the line is not given more than remains.
            if (factors < 1) {
                float scaled = initial_free * factors;
                if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
            }
            if (growing) {
                for (Item* it = lb; it != le; ++it)
                    if (!it->frozen) it->target = it->basis + (factors > 0 ? remaining * it->grow / factors : 0);
            } else {
                // Larger items give up more. Bases of 300 and 100 without padding, both with
                // shrink 1, in a space of 300 must lose 100 in total: the first loses 75 and the
                // second 25, ending at 225 and 75.
                float scaled_sum = 0;
                for (Item* it = lb; it != le; ++it)
                    if (!it->frozen) scaled_sum += it->shrink * it->inner_basis;
                for (Item* it = lb; it != le; ++it)
                    if (!it->frozen)
                        it->target = it->basis +
                                     (scaled_sum > 0 ? remaining * it->shrink * it->inner_basis / scaled_sum : 0);
            }
            float violation = 0;
            for (Item* it = lb; it != le; ++it) {
                if (it->frozen) continue;
                if (!std::isfinite(it->target)) it->target = it->basis;
                float clamped = clamp_main(*it, it->target);
                // Positive when a minimum raised the item, negative when a maximum cut it. The sum
                // over the line tells which kind dominates and may be frozen in this pass.
                it->violation = clamped - it->target;
                it->target = clamped;
                violation += it->violation;
            }
            bool froze = false;
            for (Item* it = lb; it != le; ++it) {
                if (it->frozen) continue;
                // Two items with basis 0 and grow 1 in a space of 300 first get 150 each. If one
                // has a minimum of 200, its violation is +50 and it alone freezes; the next pass
                // gives the other the remaining 100. Freezing both at once would overfill the
                // line.
                if (violation == 0 || (violation > 0 && it->violation > 0) || (violation < 0 && it->violation < 0))
                    it->frozen = froze = true;
            }
            // Only non-finite input gets here; end rather than loop.
            if (!froze)
                for (Item* it = lb; it != le; ++it) it->frozen = true;
        }
    }

    // Cross size from the item's content at its used main size, and the
    // baseline where alignment needs it.
    void hypothetical_cross(Item& it) {
        float pc = preset_cross(it);
        // A baseline item is laid out even if its cross size is preset, because line_cross needs
        // its baseline to size and align the line.
        if (has(pc) && !on_baseline(it)) {
            it.cross = pc;
            return;
        }
        // Laid out at its max-content size, an item comes out as it did
        // when its basis was measured.
        if (has(it.basis_cross) && it.target == it.basis && !has(it.size[c_])) {
            it.cross = std::max(clamp_opt(it.basis_cross, it.min[c_], it.max[c_]), it.pb[c_]);
            it.baseline = it.basis_baseline;
            return;
        }
        // The used main size is passed both as known and as available, so that text wraps at the
        // width the item really gets.
        LayoutOutput o = measure_item(it, it.target, has(it.size[c_]) ? it.size[c_] : kNone, it.target);
        it.cross = has(it.size[c_]) ? it.size[c_] : std::max(clamp_opt(o.size[c_], it.min[c_], it.max[c_]), it.pb[c_]);
        it.baseline = o.baseline;
    }

    void line_cross(Line& l) {
        // The baseline extents start at minus infinity rather than 0 because negative margins can
        // make either of them negative. An untouched value also tells that the line has no
        // baseline items.
        float outer_max = 0, above = -kInf, below = -kInf;
        for (std::uint32_t i = l.begin; i < l.end; ++i) {
            const Item& it = e_.items[i];
            float outer = it.cross + margin_sum(it, c_);
            if (on_baseline(it)) {
                // Negative margins can put a baseline outside the margin box.
                float a = it.margin[kTop] + (has(it.baseline) ? it.baseline : it.cross);
                // The tallest part above and below the baseline may come from different items. One
                // with its baseline at 10 in an outer height of 30 and one at 20 in 25 give 20
                // above and 20 below, so the line needs 40, more than either item.
                above = std::max(above, a);
                below = std::max(below, outer - a);
            } else {
                outer_max = std::max(outer_max, outer);
            }
        }
        const bool baselines = above > -kInf;
        l.max_above = baselines ? above : 0;
        // A single line fills a definite container whatever its items need; smaller or larger
        // items are dealt with by alignment. Otherwise the content decides, and a single line also
        // obeys the container's own minimum and maximum.
        if (!wrap_ && has(inner_known_[c_])) {
            l.cross = inner_known_[c_];
        } else {
            l.cross = baselines ? std::max(outer_max, above + below) : outer_max;
            if (!wrap_) l.cross = std::max(0.f, clamp_opt(l.cross + pb_[c_], mn_[c_], mx_[c_]) - pb_[c_]);
        }
    }

    // The container's inner cross size, and where the lines go in it.
    void place_lines() {
        inner_cross_ = inner_known_[c_];
        if (!has(inner_cross_)) {
            float sum = line_count_ > 1 ? gap_c_ * static_cast<float>(line_count_ - 1) : 0.f;
            for (Line* l = lines_first_; l != lines_last_; ++l) sum += l->cross;
            // This holds for a container without lines too: the sum is 0, and the minimum can
            // still give it an inner size.
            inner_cross_ = std::max(0.f, clamp_opt(sum + pb_[c_], mn_[c_], mx_[c_]) - pb_[c_]);
        }
        if (!wrap_) {
            if (line_count_ == 1) lines_first_->cross = inner_cross_;
            return;
        }
        if (line_count_ == 0) return;
        float free = inner_cross_ - gap_c_ * static_cast<float>(line_count_ - 1);
        for (Line* l = lines_first_; l != lines_last_; ++l) free -= l->cross;
        // For an inner size of 200, a gap of 10 and lines of 60 and 80, 50 is free and the lines
        // become 85 and 105. Negative space does not shrink lines; it goes on to distribute()
        // instead.
        if (s_.align_content == AlignContent::Stretch && free > 0) {
            for (Line* l = lines_first_; l != lines_last_; ++l) l->cross += free / static_cast<float>(line_count_);
            free = 0;
        }
        Distribution d = distribute(free, line_count_, as_justify(s_.align_content));
        float cursor = d.offset;
        for (Line* l = lines_first_; l != lines_last_; ++l) {
            l->offset = cursor;
            cursor += l->cross + gap_c_ + d.between;
        }
    }

    // Stretch, auto margins and align-self across the line.
    void align_cross(const Line& l) {
        const int cs = start_side(c_), ce = end_side(c_);
        for (std::uint32_t i = l.begin; i < l.end; ++i) {
            Item& it = e_.items[i];
            // Computes the stretch again from the final line size, which for wrapping containers
            // was unknown when the item was measured. Minimum, maximum and padding still apply, so
            // a stretched item can end up smaller or larger than its line.
            if (it.align == AlignSelf::Stretch && !has(it.size[c_]) && !cross_auto(it))
                it.cross = std::max(clamp_opt(l.cross - margin_sum(it, c_), it.min[c_], it.max[c_]), it.pb[c_]);
            float free = l.cross - it.cross - margin_sum(it, c_);
            float pos = it.margin[cs];
            // Auto margins take up positive space and override align-self. When the item is larger
            // than the line they count as 0 and it starts at its start margin, whereas end and
            // center below let it overflow on the start side.
            if (it.margin_auto[cs] && it.margin_auto[ce]) {
                pos += std::max(0.f, free) / 2;
            } else if (it.margin_auto[cs]) {
                pos += std::max(0.f, free);
            } else if (!it.margin_auto[ce]) {
                switch (it.align) {
                    case AlignSelf::End: pos += free; break;
                    case AlignSelf::Center: pos += free / 2; break;
                    // Replaces the start margin instead of adding to it, as max_above already
                    // includes the top margins. With max_above 20, an item whose baseline is at 10
                    // starts at 10, and both baselines meet at 20.
                    case AlignSelf::Baseline: pos = l.max_above - (has(it.baseline) ? it.baseline : it.cross); break;
                    default: break;
                }
            }
            it.pos[c_] = l.offset + pos;
        }
    }

    // Auto margins, else justify-content, along the line.
    void place_main(const Line& l) {
        const std::size_t n = l.end - l.begin;
        // Measured again from the final targets, since clamping or small flex factors can leave
        // space over or make the line overflow. The result may be negative.
        float free = inner_main_ - gaps(n);
        int autos = 0;
        for (std::uint32_t i = l.begin; i < l.end; ++i) {
            const Item& it = e_.items[i];
            free -= it.target + margin_sum(it, m_);
            autos += it.margin_auto[start_side(m_)] + it.margin_auto[end_side(m_)];
        }
        // Auto margins take positive free space; without any, they are 0 and
        // justify-content places the line.
        Distribution d;
        // Each auto side gets an equal share: 90 free and three auto margins give 30 apiece.
        // Nothing is then left for justify-content, so the distribution stays zero.
        float per_auto = 0;
        if (autos > 0 && free > 0)
            per_auto = free / static_cast<float>(autos);
        else
            d = distribute(free, n, s_.justify);
        // Space-around and -evenly fall back to the start of the writing
        // direction, which a reversed line reaches at its far end.
        if (reverse_ && free < 0 &&
            (s_.justify == JustifyContent::SpaceAround || s_.justify == JustifyContent::SpaceEvenly))
            d.offset = free;
        // Reversed directions are laid out forwards with mirrored margins,
        // then mirrored.
        const int lead = reverse_ ? end_side(m_) : start_side(m_);
        // Leading and trailing sides swap for reversed lines so that, after mirroring, each margin
        // is back on its physical side.
        const int trail = reverse_ ? start_side(m_) : end_side(m_);
        float cursor = d.offset;
        for (std::uint32_t i = l.begin; i < l.end; ++i) {
            Item& it = e_.items[i];
            float p = cursor + it.margin[lead] + (it.margin_auto[lead] ? per_auto : 0);
            cursor = p + it.target + it.margin[trail] + (it.margin_auto[trail] ? per_auto : 0) + gap_m_ + d.between;
            // Mirroring subtracts the item's size as well, because the position is that of its
            // near edge. In an inner size of 300, the first item, 100 wide at 0, lands at 200.
            it.pos[m_] = reverse_ ? inner_main_ - p - it.target : p;
        }
    }

    void perform_item(Item& it) {
        const NodeStyle& cs = e_.nodes[it.id].style;
        A2 sz;
        // Both sizes are settled and go to the child as known, so this pass assigns positions
        // inside the item without changing the line it sits in.
        sz[m_] = it.target;
        sz[c_] = it.cross;
        Point rel = content_origin() + Point{it.pos[0], it.pos[1]};
        // Relative insets move the box, not its neighbours.
        float l = e_.resolve(cs.inset.left, inner_[0]), r = e_.resolve(cs.inset.right, inner_[0]);
        float t = e_.resolve(cs.inset.top, inner_[1]), b = e_.resolve(cs.inset.bottom, inner_[1]);
        // A left inset wins over a right one, and a right inset of 10 moves the box 10 to the
        // left. Top and bottom work the same way.
        rel.x += has(l) ? l : has(r) ? -r : 0;
        rel.y += has(t) ? t : has(b) ? -b : 0;
        LayoutInput ci;
        ci.known = sz;
        ci.parent = inner_;
        ci.avail = sz;
        // On the main axis the item is as definite as the container. On the cross axis it counts
        // as definite just when it was stretched and the container's cross size is definite
        // itself; this decides whether a fraction basis inside the child may resolve.
        ci.indefinite = in_.indefinite & (1 << m_);
        if (!(it.align == AlignSelf::Stretch && !has(it.size[c_]) && !cross_auto(it)) || ((in_.indefinite >> c_) & 1))
            ci.indefinite |= 1 << c_;
        LayoutOutput o = e_.layout_node(it.id, ci, true, origin_ + rel);
        // Refreshes the baseline that first_baseline reports for the container. The items are
        // aligned by now, so it no longer moves anything.
        it.baseline = o.baseline;
        // Like browsers: an item's margin box counts with the trailing
        // padding, overflow coming out of it without.
        A2 at{rel.x - border_.left, rel.y - border_.top};
        extent_[0] = std::max(extent_[0], at[0] + sz[0] + it.margin[kRight] + padding_.right);
        extent_[1] = std::max(extent_[1], at[1] + sz[1] + it.margin[kBottom] + padding_.bottom);
        // The child reports its content from its padding box, so its border is added to reach the
        // same origin. An item that clips or scrolls contributes its own box but not its content.
        if (cs.overflow[0] == Overflow::Visible) extent_[0] = std::max(extent_[0], at[0] + cs.border.left + o.content[0]);
        if (cs.overflow[1] == Overflow::Visible) extent_[1] = std::max(extent_[1], at[1] + cs.border.top + o.content[1]);
    }

    // Absolutely positioned children, against the padding box.
    void perform_absolute(LayoutId child) {
        const NodeStyle& cs = e_.nodes[child].style;
        const A2& cbox = padding_box_;
        // The entries run top, right, bottom, left, and must match the indices that start_side and
        // end_side return.
        float ins[4] = {e_.resolve(cs.inset.top, cbox[1]), e_.resolve(cs.inset.right, cbox[0]),
                        e_.resolve(cs.inset.bottom, cbox[1]), e_.resolve(cs.inset.left, cbox[0])};
        const Resolved r = e_.resolve_style(child, cbox);
        A2 msum{r.margin[kLeft] + r.margin[kRight], r.margin[kTop] + r.margin[kBottom]};
        A2 sz = r.size;
        if (has(cs.aspect)) {
            // Done before the insets are considered, so a size that follows from the aspect ratio
            // is not stretched between them.
            if (has(sz[0]) && !has(sz[1])) sz[1] = sz[0] / cs.aspect;
            else if (has(sz[1]) && !has(sz[0])) sz[0] = sz[1] * cs.aspect;
        }
        // Between two insets an auto size stretches, unless an explicit
        // align-self packs the box vertically (the block axis, whatever the
        // flex direction) instead.
        float packed = 0;
        bool pack = false;
        switch (cs.align_self) {
            case AlignSelf::Start:
            case AlignSelf::Baseline: pack = true; break;
            case AlignSelf::Center: pack = true, packed = 0.5f; break;
            case AlignSelf::End: pack = true, packed = 1; break;
            default: break;
        }
        for (int a = 0; a < 2; ++a) {
            float lo = ins[start_side(a)], hi = ins[end_side(a)];
            // In a containing block of 400 with insets of 10 and 20 and margins of 5 and 5, an
            // auto width becomes 360. The next step raises a negative result to at least the
            // padding and border.
            if (!has(sz[a]) && has(lo) && has(hi) && !(pack && a == 1)) sz[a] = cbox[a] - lo - hi - msum[a];
            if (has(sz[a])) sz[a] = std::max(clamp_opt(sz[a], r.min[a], r.max[a]), r.pb[a]);
        }
        // Must be recorded before the measured sizes are filled in below, since afterwards both
        // axes look specified. The final layout passes it on as the indefinite bits.
        const std::uint8_t content_sized = (has(sz[0]) ? 0 : 1) | (has(sz[1]) ? 0 : 2);
        // A size still open here comes from the content, offered the room that the insets and
        // margins leave. An axis already settled is passed as known, so text wraps at a fixed
        // width.
        if (!has(sz[0]) || !has(sz[1])) {
            LayoutInput ci;
            ci.known = sz;
            ci.parent = cbox;
            for (int a = 0; a < 2; ++a)
                ci.avail[a] =
                    std::max(0.f, cbox[a] - or_zero(ins[start_side(a)]) - or_zero(ins[end_side(a)]) - msum[a]);
            LayoutOutput o = e_.layout_node(child, ci, false, {});
            for (int a = 0; a < 2; ++a)
                if (!has(sz[a])) sz[a] = o.size[a];
        }
        // Without insets a box sits where it would as the only flex item.
        A2 share;
        // The fraction of the free space in front of a lone item: space-between puts it at the
        // start, and space-around and space-evenly centre it. A reversed direction counts from the
        // other end.
        float f = 0;
        switch (s_.justify) {
            case JustifyContent::Start:
            case JustifyContent::SpaceBetween: f = 0; break;
            case JustifyContent::Center:
            case JustifyContent::SpaceAround:
            case JustifyContent::SpaceEvenly: f = 0.5f; break;
            case JustifyContent::End: f = 1; break;
        }
        share[m_] = reverse_ ? 1 - f : f;
        AlignSelf al = resolved_align(cs.align_self, s_.align_items);
        share[c_] = al == AlignSelf::Center ? 0.5f : al == AlignSelf::End ? 1.f : 0.f;
        const float start_margin[2] = {r.margin[kLeft], r.margin[kTop]};
        const float end_margin[2] = {r.margin[kRight], r.margin[kBottom]};
        const float content_start[2] = {padding_.left, padding_.top};
        A2 pos;
        // The cases go from special to general on each axis: auto margins between two insets, then
        // vertical packing, then the start inset, then the end inset, and last the static
        // position. With both insets set and neither special case, the start inset wins and the
        // end inset has no further effect.
        for (int a = 0; a < 2; ++a) {
            float lo = ins[start_side(a)], hi = ins[end_side(a)];
            if (has(lo) && has(hi) && (r.margin_auto[start_side(a)] || r.margin_auto[end_side(a)])) {
                // Auto margins share what the insets leave; horizontally they
                // do not go negative on the start side.
                float free = cbox[a] - lo - hi - sz[a] - msum[a];
                // With 300 left over, auto margins on both sides put 150 in front, a lone auto
                // start margin puts all 300 there, and a lone auto end margin none.
                float lead = free;
                if (r.margin_auto[start_side(a)] && r.margin_auto[end_side(a)])
                    lead = a == 0 ? std::max(0.f, free / 2) : free / 2;
                else if (!r.margin_auto[start_side(a)])
                    lead = 0;
                pos[a] = lo + start_margin[a] + lead;
            } else if (has(lo) && has(hi) && pack && a == 1) {
                // The area is what the insets and margins leave, and packed is the share of its
                // spare room in front of the box: a box of 40 centred in 100 starts 30 further in.
                float area = cbox[a] - lo - hi - msum[a];
                pos[a] = lo + start_margin[a] + packed * (area - sz[a]);
                // Too big for its insets, it stays inside the containing
                // block as far as it can.
                if (sz[a] > area) pos[a] = std::max(0.f, std::min(pos[a], cbox[a] - sz[a] - end_margin[a]));
            }
            else if (has(lo))
                pos[a] = lo + start_margin[a];
            else if (has(hi))
                pos[a] = cbox[a] - hi - sz[a] - end_margin[a];
            else
                pos[a] = content_start[a] + start_margin[a] + share[a] * (inner_[a] - sz[a] - msum[a]);
        }
        LayoutInput ci;
        ci.known = sz;
        ci.parent = cbox;
        ci.avail = sz;
        ci.indefinite = content_sized;
        LayoutOutput o = e_.layout_node(child, ci, true, origin_ + Point{border_.left + pos[0], border_.top + pos[1]});
        // Positions are already relative to the padding box, like extent_. Unlike flex items,
        // absolute children add neither their end margin nor the container's trailing padding to
        // the scrollable extent.
        for (int a = 0; a < 2; ++a) {
            float reach = sz[a];
            if (cs.overflow[a] == Overflow::Visible)
                reach = std::max(reach, (a == 0 ? cs.border.left : cs.border.top) + o.content[a]);
            extent_[a] = std::max(extent_[a], pos[a] + reach);
        }
    }

    // The first baseline-aligned item of the first line, else its first item.
    float first_baseline() {
        // Reports kNone for a container without in-flow items, so its parent can fall back to the
        // bottom edge of the box.
        if (line_count_ == 0) return kNone;
        Item* pick = e_.items.data() + lines_first_->begin;
        if (row_)
            for (std::uint32_t i = lines_first_->begin; i < lines_first_->end; ++i)
                if (on_baseline(e_.items[i])) {
                    pick = &e_.items[i];
                    break;
                }
        A2 sz;
        sz[m_] = pick->target;
        sz[c_] = pick->cross;
        const Node& pn = e_.nodes[pick->id];
        // Items whose cross size was preset skipped their measurement and have no baseline yet. A
        // performing pass has filled it in through perform_item; a measuring pass has to ask here,
        // at the final sizes. A node with neither children nor a measure index is not worth the
        // call.
        if (!perform_ && !has(pick->baseline) && (pn.child_count > 0 || pn.measure >= 0))
            pick->baseline = measure_item(*pick, sz[m_], sz[c_], sz[m_]).baseline;
        // Without a baseline the item's bottom edge stands in. The item's position is relative to
        // the content box, so border and padding are added to give an offset from the top of the
        // border box.
        float own = has(pick->baseline) ? pick->baseline : sz[1];
        return content_origin().y + pick->pos[1] + own;
    }

    LayoutEngine::Impl& e_;
    // A reference into the engine's node storage, as is s_ below, so no nodes may be added while a
    // solve runs.
    const Node& node_;
    const NodeStyle& s_;
    const LayoutInput& in_;
    const bool perform_;
    const Point origin_;
    // This and the references below are bound to the caller's arguments and must outlive the
    // solver. An axis without a value means the content decides its size.
    const A2& known_;
    const A2& pb_;
    const Edges<float>& padding_;
    const Edges<float>& border_;
    const A2& mn_;
    const A2& mx_;

    bool row_ = true, reverse_ = false, wrap_ = false;
    int m_ = 0, c_ = 1;
    // All content-box sizes except padding_box_. inner_known_ and inner_avail_ are set at the
    // start of solve(), inner_ and padding_box_ not before the lines are placed, so earlier steps
    // must not read the latter two.
    A2 inner_known_{}, inner_avail_{}, inner_{}, padding_box_{};
    A2 extent_{0, 0};  // children's reach from the padding box origin
    float gap_m_ = 0, gap_c_ = 0;
    float inner_main_ = 0, inner_cross_ = 0;
    std::size_t items_base_ = 0, lines_base_ = 0, count_ = 0, line_count_ = 0;
    Item* first_ = nullptr;
    Item* last_ = nullptr;
    Line* lines_first_ = nullptr;
    Line* lines_last_ = nullptr;
};

}  // namespace

LayoutOutput LayoutEngine::Impl::layout_flex(LayoutId id, const LayoutInput& in, bool perform, Point origin,
                                             const A2& known, const A2& pb, const Edges<float>& padding,
                                             const Edges<float>& border, const A2& mn, const A2& mx) {
    // The solver lives just for this call. Its result is returned by value before the destructor
    // drops the items and lines, so nothing in the output may point into those stacks.
    FlexSolver solver(*this, id, in, perform, origin, known, pb, padding, border, mn, mx);
    return solver.solve();
}

}  // namespace kelmo::gui
