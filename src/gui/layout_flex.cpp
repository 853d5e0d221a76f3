// The flex container algorithm (CSS Flexible Box Layout, border-box sizing).
#include <algorithm>
#include <cassert>
#include <cmath>

#include "gui/layout_tree.h"

namespace kelmo::gui {

using namespace layout;

namespace {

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

float avail_minus(float avail, float d) { return definite(avail) ? std::max(0.f, avail - d) : avail; }

// Leading space and space between items for distributed alignment, with the
// CSS fallbacks when there is no room (between -> start, around/evenly ->
// centre).
struct Distribution {
    float offset = 0, between = 0;
};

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
            } else {
                d.offset = free / 2;
            }
            break;
        case JustifyContent::SpaceEvenly:
            if (free > 0) {
                d.between = free / (count + 1);
                d.offset = d.between;
            } else {
                d.offset = free / 2;
            }
            break;
    }
    return d;
}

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

}  // namespace

LayoutOutput LayoutEngine::Impl::layout_flex(LayoutId id, const LayoutInput& in, bool perform, Point origin,
                                             const A2& known, const A2& pb, const Edges<float>& padding,
                                             const Edges<float>& border, const A2& mn, const A2& mx) {
    const Node& node = nodes[id];
    const NodeStyle& s = node.style;
    const bool row = s.direction == FlexDirection::Row || s.direction == FlexDirection::RowReverse;
    const bool reverse = s.direction == FlexDirection::RowReverse || s.direction == FlexDirection::ColumnReverse;
    const bool wrap = s.wrap == FlexWrap::Wrap;
    const int m = row ? 0 : 1;
    const int c = 1 - m;

    A2 inner_known, inner_avail;
    for (int a = 0; a < 2; ++a) {
        inner_known[a] = has(known[a]) ? std::max(0.f, known[a] - pb[a]) : kNone;
        if (has(inner_known[a])) {
            inner_avail[a] = inner_known[a];
        } else if (definite(in.avail[a])) {
            inner_avail[a] = std::max(0.f, in.avail[a] - pb[a]);
            if (has(mx[a])) inner_avail[a] = std::min(inner_avail[a], std::max(0.f, mx[a] - pb[a]));
        } else {
            inner_avail[a] = in.avail[a];
        }
    }
    const float gap_m = or_zero(resolve(s.gap[m], inner_known[m]));
    const float gap_c = or_zero(resolve(s.gap[c], inner_known[c]));

    // Collect the in-flow items.
    const std::size_t base = items.size();
    for (std::uint32_t k = 0; k < node.child_count; ++k) {
        LayoutId child = children[node.first_child + k];
        const NodeStyle& cs = nodes[child].style;
        if (cs.display == Display::None) {
            if (perform) hide_subtree(child, origin);
            continue;
        }
        if (cs.position == Position::Absolute) continue;
        assert(items.size() < items.capacity());
        Item& it = items.emplace_back();
        it.id = child;
        const Resolved r = resolve_style(child, inner_known);
        it.margin = r.margin;
        it.margin_auto = r.margin_auto;
        it.msum = {it.margin[kLeft] + it.margin[kRight], it.margin[kTop] + it.margin[kBottom]};
        it.pb = r.pb;
        it.size = r.size;
        it.min = r.min;
        it.max = r.max;
        if (has(cs.aspect)) {
            if (has(it.size[0]) && !has(it.size[1])) it.size[1] = it.size[0] / cs.aspect;
            else if (has(it.size[1]) && !has(it.size[0])) it.size[0] = it.size[1] * cs.aspect;
        }
        // The main size stays as specified: it is the flex basis, clamped
        // later as the hypothetical size.
        if (has(it.size[c])) it.size[c] = std::max(clamp_opt(it.size[c], it.min[c], it.max[c]), it.pb[c]);
        it.align = resolved_align(cs.align_self, s.align_items);
        if (!row && it.align == AlignSelf::Baseline) it.align = AlignSelf::Start;
        it.grow = cs.grow;
        it.shrink = cs.shrink;
        it.main_visible = cs.overflow[m] == Overflow::Visible;
    }
    const std::size_t count = items.size() - base;
    Item* const first = items.data() + base;
    Item* const last = first + count;

    auto margin_sum = [](const Item& it, int axis) { return it.msum[axis]; };
    auto cross_auto = [&](const Item& it) { return it.margin_auto[start_side(c)] || it.margin_auto[end_side(c)]; };
    // Cross size an item is measured at before lines exist: its own, or the
    // container's when it will be stretched across a single definite line.
    auto preset_cross = [&](const Item& it) {
        if (has(it.size[c])) return it.size[c];
        if (it.align == AlignSelf::Stretch && !cross_auto(it) && !wrap && has(inner_known[c]))
            return std::max(clamp_opt(inner_known[c] - margin_sum(it, c), it.min[c], it.max[c]), it.pb[c]);
        return kNone;
    };
    auto measure_item = [&](const Item& it, float main_known, float cross_known, float main_avail,
                            bool content_only = false) {
        LayoutInput ci;
        ci.content_only = content_only ? static_cast<std::uint8_t>(1 << m) : 0;
        ci.known[m] = main_known;
        ci.known[c] = cross_known;
        ci.parent = inner_known;
        ci.avail[m] = main_avail;
        ci.avail[c] = avail_minus(inner_avail[c], margin_sum(it, c));
        return layout_node(it.id, ci, false, {});
    };
    auto content_min = [&](const Item& it) {
        return measure_item(it, kNone, preset_cross(it), kMinContent, true).size[m];
    };
    // Automatic minimum size, computed only when a clamp could hit it.
    auto min_main = [&](Item& it) {
        if (!it.min_known) {
            float v = content_min(it);
            if (has(it.size[m])) v = std::min(v, it.size[m]);
            if (has(it.max[m])) v = std::min(v, it.max[m]);
            it.min_main = std::max(v, it.pb[m]);
            it.min_known = true;
        }
        return it.min_main;
    };
    auto clamp_main = [&](Item& it, float v) {
        if (has(it.max[m])) v = std::min(v, it.max[m]);
        float lo = (it.min_known || v < it.min_upper) ? min_main(it) : it.pb[m];
        return std::max(v, lo);
    };
    auto min_contribution = [&](Item& it) {
        float v = has(it.size[m]) ? it.size[m] : content_min(it);
        // Like browsers, flex factors play no part here.
        return std::max(clamp_opt(v, it.min[m], it.max[m]), it.pb[m]) + margin_sum(it, m);
    };

    // Flex base size and hypothetical main size.
    for (Item* it = first; it != last; ++it) {
        const NodeStyle& cs = nodes[it->id].style;
        float fb = resolve(cs.basis, inner_known[m]);
        it->content_basis = false;
        if (has(fb)) {
            it->basis = std::max(fb, it->pb[m]);
        } else if (has(it->size[m])) {
            it->basis = std::max(it->size[m], it->pb[m]);
        } else if (float pc = preset_cross(*it); has(cs.aspect) && has(pc)) {
            it->basis = std::max(row ? pc * cs.aspect : pc / cs.aspect, it->pb[m]);
        } else {
            float avail_main = inner_avail[m] == kMinContent ? kMinContent : kMaxContent;
            LayoutOutput o = measure_item(*it, kNone, pc, avail_main);
            it->basis = o.size[m];
            it->content_basis = true;
            if (avail_main == kMaxContent && !has(pc)) {
                it->basis_cross = o.size[c];
                it->basis_baseline = o.baseline;
            }
        }
        it->inner_basis = std::max(0.f, it->basis - it->pb[m]);
        if (has(it->min[m])) {
            it->min_main = std::max(it->min[m], it->pb[m]);
            it->min_known = true;
        } else if (!it->main_visible) {
            it->min_main = it->pb[m];
            it->min_known = true;
        } else {
            it->min_known = false;
            float upper = kInf;
            if (has(it->size[m])) upper = std::min(upper, it->size[m]);
            if (has(it->max[m])) upper = std::min(upper, it->max[m]);
            if (it->content_basis) upper = std::min(upper, it->basis);
            it->min_upper = upper;
        }
        it->hypo = clamp_main(*it, it->basis);
    }

    // Lines.
    const std::size_t lines_base = lines.size();
    if (count > 0) {
        float limit = has(inner_known[m]) ? inner_known[m] : inner_avail[m];
        auto begin_line = [&](std::size_t at) {
            assert(lines.size() < lines.capacity());
            Line& l = lines.emplace_back();
            l.begin = l.end = static_cast<std::uint32_t>(at);
        };
        begin_line(base);
        float used = 0;
        for (std::size_t i = base; i < base + count; ++i) {
            Item& it = items[i];
            float outer = it.hypo + margin_sum(it, m);
            Line& l = lines.back();
            if (wrap && l.end > l.begin && used + gap_m + outer > limit + 1e-3f) {
                begin_line(i);
                used = 0;
            }
            Line& cur = lines.back();
            used += (cur.end > cur.begin ? gap_m : 0) + outer;
            cur.end = static_cast<std::uint32_t>(i + 1);
        }
    }
    Line* const lines_first = lines.data() + lines_base;
    Line* const lines_last = lines.data() + lines.size();
    const std::size_t line_count = lines.size() - lines_base;

    // The container's inner main size.
    float inner_main = inner_known[m];
    if (!has(inner_main)) {
        float longest = 0;
        for (Line* l = lines_first; l != lines_last; ++l) {
            float sum = 0;
            for (std::uint32_t i = l->begin; i < l->end; ++i) sum += items[i].hypo + margin_sum(items[i], m);
            sum += gap_m * static_cast<float>(l->end - l->begin - 1);
            longest = std::max(longest, sum);
        }
        float v = longest;
        if (inner_avail[m] == kMinContent) {
            float acc = 0;
            for (Item* it = first; it != last; ++it)
                acc = wrap ? std::max(acc, min_contribution(*it)) : acc + min_contribution(*it);
            if (!wrap && count > 1) acc += gap_m * static_cast<float>(count - 1);
            v = acc;
        } else if (definite(inner_avail[m])) {
            if (line_count > 1) {
                v = inner_avail[m];
            } else if (longest > inner_avail[m]) {
                // Fit-content: shrink towards the available space, not below
                // the min-content size.
                float acc = 0;
                for (Item* it = first; it != last; ++it) acc += min_contribution(*it);
                if (count > 1) acc += gap_m * static_cast<float>(count - 1);
                v = std::min(longest, std::max(acc, inner_avail[m]));
            }
        }
        inner_main = std::max(0.f, clamp_opt(v + pb[m], mn[m], mx[m]) - pb[m]);
    }

    // Resolve flexible lengths, line by line.
    for (Line* l = lines_first; l != lines_last; ++l) {
        Item* lb = items.data() + l->begin;
        Item* le = items.data() + l->end;
        float gaps = gap_m * static_cast<float>(l->end - l->begin - 1);
        float hypo_sum = gaps;
        for (Item* it = lb; it != le; ++it) hypo_sum += it->hypo + margin_sum(*it, m);
        const bool growing = hypo_sum < inner_main;
        float initial_free = inner_main - gaps;
        for (Item* it = lb; it != le; ++it) {
            float factor = growing ? it->grow : it->shrink;
            it->frozen = factor == 0 || (growing && it->basis > it->hypo) || (!growing && it->basis < it->hypo);
            it->target = it->frozen ? it->hypo : it->basis;
            initial_free -= it->target + margin_sum(*it, m);
        }
        for (;;) {
            float remaining = inner_main - gaps;
            float factors = 0;
            bool any = false;
            for (Item* it = lb; it != le; ++it) {
                remaining -= (it->frozen ? it->target : it->basis) + margin_sum(*it, m);
                if (!it->frozen) {
                    any = true;
                    factors += growing ? it->grow : it->shrink;
                }
            }
            if (!any) break;
            if (factors < 1) {
                float scaled = initial_free * factors;
                if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
            }
            if (growing) {
                for (Item* it = lb; it != le; ++it)
                    if (!it->frozen) it->target = it->basis + (factors > 0 ? remaining * it->grow / factors : 0);
            } else {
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
                it->violation = clamped - it->target;
                it->target = clamped;
                violation += it->violation;
            }
            bool froze = false;
            for (Item* it = lb; it != le; ++it) {
                if (it->frozen) continue;
                if (violation == 0 || (violation > 0 && it->violation > 0) || (violation < 0 && it->violation < 0))
                    it->frozen = froze = true;
            }
            // Only non-finite input gets here; end rather than loop.
            if (!froze)
                for (Item* it = lb; it != le; ++it) it->frozen = true;
        }
    }

    // Hypothetical cross sizes (and baselines where alignment needs them).
    for (Item* it = first; it != last; ++it) {
        const bool needs_baseline = it->align == AlignSelf::Baseline;
        float pc = preset_cross(*it);
        if (has(pc) && !needs_baseline) {
            it->cross = pc;
            continue;
        }
        // Laid out at its max-content size, an item comes out as it did
        // when its basis was measured.
        if (has(it->basis_cross) && it->target == it->basis && !has(it->size[c])) {
            it->cross = std::max(clamp_opt(it->basis_cross, it->min[c], it->max[c]), it->pb[c]);
            it->baseline = it->basis_baseline;
            continue;
        }
        LayoutOutput o = measure_item(*it, it->target, has(it->size[c]) ? it->size[c] : kNone, it->target);
        it->cross = has(it->size[c]) ? it->size[c] : std::max(clamp_opt(o.size[c], it->min[c], it->max[c]), it->pb[c]);
        it->baseline = o.baseline;
    }

    // Line cross sizes.
    for (Line* l = lines_first; l != lines_last; ++l) {
        float outer_max = 0, above = 0, below = 0;
        for (std::uint32_t i = l->begin; i < l->end; ++i) {
            const Item& it = items[i];
            float outer = it.cross + margin_sum(it, c);
            if (it.align == AlignSelf::Baseline) {
                float a = it.margin[kTop] + (has(it.baseline) ? it.baseline : it.cross);
                above = std::max(above, a);
                below = std::max(below, outer - a);
            } else {
                outer_max = std::max(outer_max, outer);
            }
        }
        l->max_above = above;
        if (!wrap && has(inner_known[c])) {
            l->cross = inner_known[c];
        } else {
            l->cross = std::max(outer_max, above + below);
            if (!wrap) l->cross = std::max(0.f, clamp_opt(l->cross + pb[c], mn[c], mx[c]) - pb[c]);
        }
    }

    // The container's inner cross size and the lines' placement.
    float inner_cross = inner_known[c];
    if (!has(inner_cross)) {
        float sum = 0;
        for (Line* l = lines_first; l != lines_last; ++l) sum += l->cross;
        if (line_count > 1) sum += gap_c * static_cast<float>(line_count - 1);
        inner_cross = std::max(0.f, clamp_opt(sum + pb[c], mn[c], mx[c]) - pb[c]);
    }
    if (!wrap) {
        if (line_count == 1) lines_first->cross = inner_cross;
    } else if (line_count > 0) {
        float free = inner_cross - gap_c * static_cast<float>(line_count - 1);
        for (Line* l = lines_first; l != lines_last; ++l) free -= l->cross;
        if (s.align_content == AlignContent::Stretch && free > 0) {
            for (Line* l = lines_first; l != lines_last; ++l) l->cross += free / static_cast<float>(line_count);
            free = 0;
        }
        Distribution d = distribute(free, line_count, as_justify(s.align_content));
        float cursor = d.offset;
        for (Line* l = lines_first; l != lines_last; ++l) {
            l->offset = cursor;
            cursor += l->cross + gap_c + d.between;
        }
    }

    // Stretch and cross-axis alignment.
    for (Line* l = lines_first; l != lines_last; ++l) {
        for (std::uint32_t i = l->begin; i < l->end; ++i) {
            Item& it = items[i];
            const int cs = start_side(c), ce = end_side(c);
            if (it.align == AlignSelf::Stretch && !has(it.size[c]) && !cross_auto(it))
                it.cross = std::max(clamp_opt(l->cross - margin_sum(it, c), it.min[c], it.max[c]), it.pb[c]);
            float free = l->cross - it.cross - margin_sum(it, c);
            float pos = it.margin[cs];
            if (it.margin_auto[cs] && it.margin_auto[ce]) {
                pos += std::max(0.f, free) / 2;
            } else if (it.margin_auto[cs]) {
                pos += std::max(0.f, free);
            } else if (!it.margin_auto[ce]) {
                switch (it.align) {
                    case AlignSelf::End: pos += free; break;
                    case AlignSelf::Center: pos += free / 2; break;
                    case AlignSelf::Baseline:
                        pos = l->max_above - (has(it.baseline) ? it.baseline : it.cross);
                        break;
                    default: break;
                }
            }
            it.pos[c] = l->offset + pos;
        }
    }

    // Main-axis placement.
    for (Line* l = lines_first; l != lines_last; ++l) {
        const std::size_t n = l->end - l->begin;
        float free = inner_main - gap_m * static_cast<float>(n - 1);
        int autos = 0;
        for (std::uint32_t i = l->begin; i < l->end; ++i) {
            const Item& it = items[i];
            free -= it.target + margin_sum(it, m);
            autos += it.margin_auto[start_side(m)] + it.margin_auto[end_side(m)];
        }
        Distribution d;
        float per_auto = 0;
        if (autos > 0)
            per_auto = std::max(0.f, free) / static_cast<float>(autos);
        else
            d = distribute(free, n, s.justify);
        // Reversed directions are laid out forwards with mirrored margins,
        // then mirrored.
        const int lead = reverse ? end_side(m) : start_side(m);
        const int trail = reverse ? start_side(m) : end_side(m);
        float cursor = d.offset;
        for (std::uint32_t i = l->begin; i < l->end; ++i) {
            Item& it = items[i];
            float p = cursor + it.margin[lead] + (it.margin_auto[lead] ? per_auto : 0);
            cursor = p + it.target + it.margin[trail] + (it.margin_auto[trail] ? per_auto : 0) + gap_m + d.between;
            it.pos[m] = reverse ? inner_main - p - it.target : p;
        }
    }

    A2 inner;
    inner[m] = inner_main;
    inner[c] = inner_cross;
    LayoutOutput out;
    for (int a = 0; a < 2; ++a) out.size[a] = has(known[a]) ? known[a] : inner[a] + pb[a];
    const Point content_origin{border.left + padding.left, border.top + padding.top};
    const A2 padding_box{out.size[0] - border.left - border.right, out.size[1] - border.top - border.bottom};
    A2 extent{0, 0};  // children's reach from the padding box origin

    if (perform) {
        for (Item* it = first; it != last; ++it) {
            const NodeStyle& cs = nodes[it->id].style;
            A2 sz;
            sz[m] = it->target;
            sz[c] = it->cross;
            Point rel = content_origin + Point{it->pos[0], it->pos[1]};
            float l = resolve(cs.inset.left, inner[0]), r = resolve(cs.inset.right, inner[0]);
            float t = resolve(cs.inset.top, inner[1]), b = resolve(cs.inset.bottom, inner[1]);
            rel.x += has(l) ? l : has(r) ? -r : 0;
            rel.y += has(t) ? t : has(b) ? -b : 0;
            LayoutInput ci;
            ci.known = sz;
            ci.parent = inner;
            ci.avail = sz;
            LayoutOutput o = layout_node(it->id, ci, true, origin + rel);
            it->baseline = o.baseline;
            // Like browsers: an item's margin box counts with the trailing
            // padding, overflow coming out of it without.
            const Edges<float>& cb = cs.border;
            A2 at{rel.x - border.left, rel.y - border.top};
            extent[0] = std::max(extent[0], at[0] + sz[0] + it->margin[kRight] + padding.right);
            extent[1] = std::max(extent[1], at[1] + sz[1] + it->margin[kBottom] + padding.bottom);
            if (cs.overflow[0] == Overflow::Visible) extent[0] = std::max(extent[0], at[0] + cb.left + o.content[0]);
            if (cs.overflow[1] == Overflow::Visible) extent[1] = std::max(extent[1], at[1] + cb.top + o.content[1]);
        }
        // Absolutely positioned children, against the padding box.
        for (std::uint32_t k = 0; k < node.child_count; ++k) {
            LayoutId child = children[node.first_child + k];
            const NodeStyle& cs = nodes[child].style;
            if (cs.display == Display::None || cs.position != Position::Absolute) continue;
            const A2& cbox = padding_box;
            float ins[4] = {resolve(cs.inset.top, cbox[1]), resolve(cs.inset.right, cbox[0]),
                            resolve(cs.inset.bottom, cbox[1]), resolve(cs.inset.left, cbox[0])};
            Edges<float> mg = resolve_edges(cs.margin, cbox[0]);
            Edges<float> cp = resolve_edges(cs.padding, cbox[0]);
            A2 cpb{cp.left + cp.right + cs.border.left + cs.border.right,
                   cp.top + cp.bottom + cs.border.top + cs.border.bottom};
            A2 msum{mg.left + mg.right, mg.top + mg.bottom};
            A2 sz, cmin, cmax;
            for (int a = 0; a < 2; ++a) {
                sz[a] = resolve(cs.size[a], cbox[a]);
                cmin[a] = resolve(cs.min[a], cbox[a]);
                cmax[a] = resolve(cs.max[a], cbox[a]);
            }
            if (has(cs.aspect)) {
                if (has(sz[0]) && !has(sz[1])) sz[1] = sz[0] / cs.aspect;
                else if (has(sz[1]) && !has(sz[0])) sz[0] = sz[1] * cs.aspect;
            }
            for (int a = 0; a < 2; ++a) {
                float lo = ins[start_side(a)], hi = ins[end_side(a)];
                if (!has(sz[a]) && has(lo) && has(hi)) sz[a] = cbox[a] - lo - hi - msum[a];
                if (has(sz[a])) sz[a] = std::max(clamp_opt(sz[a], cmin[a], cmax[a]), cpb[a]);
            }
            if (!has(sz[0]) || !has(sz[1])) {
                LayoutInput ci;
                ci.known = sz;
                ci.parent = cbox;
                for (int a = 0; a < 2; ++a)
                    ci.avail[a] = std::max(0.f, cbox[a] - or_zero(ins[start_side(a)]) - or_zero(ins[end_side(a)]) -
                                                    msum[a]);
                LayoutOutput o = layout_node(child, ci, false, {});
                for (int a = 0; a < 2; ++a)
                    if (!has(sz[a])) sz[a] = o.size[a];
            }
            float start_margin[2] = {mg.left, mg.top}, end_margin[2] = {mg.right, mg.bottom};
            float content_start[2] = {padding.left, padding.top};
            // Without insets a box sits where it would as the only flex item.
            A2 static_share;
            {
                float f = 0;
                switch (s.justify) {
                    case JustifyContent::Start:
                    case JustifyContent::SpaceBetween: f = 0; break;
                    case JustifyContent::Center:
                    case JustifyContent::SpaceAround:
                    case JustifyContent::SpaceEvenly: f = 0.5f; break;
                    case JustifyContent::End: f = 1; break;
                }
                static_share[m] = reverse ? 1 - f : f;
                AlignSelf al = resolved_align(cs.align_self, s.align_items);
                static_share[c] = al == AlignSelf::Center ? 0.5f : al == AlignSelf::End ? 1.f : 0.f;
            }
            A2 pos;
            for (int a = 0; a < 2; ++a) {
                float lo = ins[start_side(a)], hi = ins[end_side(a)];
                if (has(lo)) pos[a] = lo + start_margin[a];
                else if (has(hi)) pos[a] = cbox[a] - hi - sz[a] - end_margin[a];
                else
                    pos[a] = content_start[a] + start_margin[a] + static_share[a] * (inner[a] - sz[a] - msum[a]);
            }
            Point rel{border.left + pos[0], border.top + pos[1]};
            LayoutInput ci;
            ci.known = sz;
            ci.parent = cbox;
            ci.avail = sz;
            LayoutOutput o = layout_node(child, ci, true, origin + rel);
            A2 reach{std::max(sz[0], cs.overflow[0] == Overflow::Visible ? cs.border.left + o.content[0] : 0.f),
                     std::max(sz[1], cs.overflow[1] == Overflow::Visible ? cs.border.top + o.content[1] : 0.f)};
            extent[0] = std::max(extent[0], pos[0] + reach[0]);
            extent[1] = std::max(extent[1], pos[1] + reach[1]);
        }
    }
    out.content = {std::max(padding_box[0], extent[0]), std::max(padding_box[1], extent[1])};

    // First baseline: the first baseline-aligned item of the first line, else
    // its first item.
    if (line_count > 0) {
        Item* pick = items.data() + lines_first->begin;
        if (row)
            for (std::uint32_t i = lines_first->begin; i < lines_first->end; ++i)
                if (items[i].align == AlignSelf::Baseline) {
                    pick = &items[i];
                    break;
                }
        A2 sz;
        sz[m] = pick->target;
        sz[c] = pick->cross;
        if (!perform && !has(pick->baseline) && nodes[pick->id].child_count + (nodes[pick->id].measure >= 0) > 0)
            pick->baseline = measure_item(*pick, sz[m], sz[c], sz[m]).baseline;
        float own = has(pick->baseline) ? pick->baseline : sz[1];
        out.baseline = content_origin.y + pick->pos[1] + own;
    }

    items.resize(base);
    lines.resize(lines_base);
    return out;
}

}  // namespace kelmo::gui
