/*
 * Draws text with the part covered by the global selection marked, either for a single element or
 * for one member of a group whose selection can span several members. Each frame runs in a fixed
 * order: layout finds the selected range, merges it into the highlights and builds the inner Text;
 * prepaint places that and inserts the hit area; paint draws it and gives the listeners a snapshot
 * of the frame. The selection itself stays in the app's global, so a rebuilt element finds it by
 * id, or by group id and index.
 */
#include "ui/selectable_text.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/siphash.h"
#include "gui/app.h"
#include "ui/selection_listener.h"

namespace kelmo::ui {

using namespace gui;

namespace {

// Works on a copy, so the stored highlight keeps its own background and gets it back once the
// selection moves away.
SelectableStyle with_background(SelectableStyle s, Hsla bg) {
    s.background = bg;
    return s;
}

// The hit areas of the members of each group drawn in the current frame, so
// that a press on one member is not taken for a press outside by the others.
struct GroupHitboxes {
    std::uint64_t frame = 0;
    std::map<std::uint64_t, std::shared_ptr<std::vector<HitboxId>>> by_group;
};

// Adds the hit area to its group's list and returns that shared list. Members that prepaint later
// push into the same vector, so a member that registered early sees them too by the time its
// listeners run.
std::shared_ptr<std::vector<HitboxId>> register_member(Window& window, std::uint64_t group_id, HitboxId hitbox) {
    static const GlobalElementId key{{ElementId("kelmo-selectable-groups")}};
    auto& reg = window.element_state<GroupHitboxes>(key);
    // The first member of a new frame drops the previous frame's lists from the registry; a list
    // still held by a shared pointer elsewhere stays alive.
    if (reg.frame != window.frame_count()) reg = GroupHitboxes{window.frame_count(), {}};
    auto& list = reg.by_group[group_id];
    if (!list) list = std::make_shared<std::vector<HitboxId>>();
    list->push_back(hitbox);
    return list;
}

}  // namespace

TextHighlight to_text_highlight(const SelectableHighlight& h, Hsla inherited) {
    TextHighlight t;
    t.start = h.start;
    t.end = h.end;
    t.weight = h.style.weight;
    t.italic = h.style.italic;
    t.color = h.style.color;
    t.background = h.style.background;
    t.underline = h.style.underline;
    t.strikethrough = h.style.strikethrough;
    // A fade needs a colour to act on, so without one of its own the highlight takes the inherited
    // colour. A fade of 0.3 gives the factor 0.7, and one above 1 is clamped to fully transparent.
    if (h.style.fade) t.color = t.color.value_or(inherited).opacity(std::clamp(1 - *h.style.fade, 0.f, 1.f));
    return t;
}

// Walks the highlights once, splitting them at the selection's ends and filling the selected gaps
// between them. For ten ASCII bytes, a highlight [2,6) and the selection [4,8), the result is
// [2,4) in its own style, [4,6) in that style with the selection background, and [6,8) with the
// background alone.
std::vector<SelectableHighlight> merge_selection(std::string_view text,
                                                 const std::vector<SelectableHighlight>& highlights,
                                                 std::uint64_t s_in, std::uint64_t e_in, Hsla selection_colour) {
    const std::size_t n = text.size();
    const std::size_t s = clamp_floor(text, s_in), e = clamp_floor(text, e_in);
    if (s >= e) return highlights;
    const SelectableStyle selection_only{.background = selection_colour};
    std::vector<SelectableHighlight> out;
    out.reserve(highlights.size() + 3);
    // Drops empty and reversed ranges, so the calls below can pass plain intersections without
    // checking them first.
    auto add = [&](std::size_t a, std::size_t b, const SelectableStyle& style) {
        if (a < b) out.push_back({a, b, style});
    };
    // End of the last highlight handled; the bytes from here to the next highlight's start carry
    // no style of their own. This relies on the highlights being in order and not overlapping.
    std::size_t c = 0;
    for (const auto& h : highlights) {
        const std::size_t p = clamp_floor(text, h.start), q = clamp_floor(text, h.end);
        if (p >= q) continue;
        if (c < p) add(std::max(s, c), std::min(p, e), selection_only);
        const std::size_t lo = std::max(s, p), hi = std::min(q, e);
        if (lo < hi) {
            // Splits into the part before the selection, the part inside and the part after. When
            // the selection covers the whole highlight, the first and last are empty and add drops
            // them.
            add(p, s, h.style);
            add(lo, hi, with_background(h.style, selection_colour));
            add(e, q, h.style);
        } else {
            add(p, q, h.style);
        }
        c = q;
    }
    // Covers the selected text after the last highlight, or the whole selection when there are no
    // highlights.
    if (c < n) add(std::max(s, c), std::min(n, e), selection_only);
    return out;
}

// The captures of one frame's listeners.
struct SelectableText::Frame final : SelectionHit {};

// A null text is replaced by an empty one, so the other methods can dereference text_ without a
// check.
SelectableText::SelectableText(Kind kind, std::uint64_t element_id, std::uint64_t group_id, std::uint64_t index,
                               SharedText text, std::vector<SelectableHighlight> highlights, Hsla selection_colour)
    : kind_(kind),
      element_id_(element_id),
      group_id_(group_id),
      index_(index),
      text_(text ? std::move(text) : shared_text({})),
      highlights_(std::move(highlights)),
      selection_colour_(selection_colour),
      id_(ElementId::integer(static_cast<std::int64_t>(element_id))) {}

// Returns nothing when the selection belongs to another element or group. A group member also
// returns nothing for an empty range, whereas a single element returns one with equal ends, which
// merge_selection then leaves undrawn.
std::optional<std::pair<std::size_t, std::size_t>> SelectableText::find_range(App& app) const {
    auto* s = app.try_global<GlobalTextSelection>();
    if (!s) return std::nullopt;
    const std::string_view t = *text_;
    if (kind_ == Kind::GroupMember) {
        if (!s->group || s->group->group_id != group_id_) return std::nullopt;
        // The head lies before the anchor after a backward drag, so the two are put in order
        // first.
        const GroupPosition start = std::min(s->group->anchor, s->group->head);
        const GroupPosition end = std::max(s->group->anchor, s->group->head);
        if (index_ < start.index || index_ > end.index) return std::nullopt;
        // Only the first and last members are cut. A selection from member 1, offset 3 to member
        // 3, offset 2 takes member 1 from byte 3 on, all of member 2 and the first two bytes of
        // member 3.
        std::size_t a = index_ == start.index ? clamp_floor(t, start.offset) : 0;
        std::size_t b = index_ == end.index ? clamp_floor(t, end.offset) : t.size();
        if (a >= b) return std::nullopt;
        return std::pair{a, b};
    }
    if (s->single_owner != element_id_) return std::nullopt;
    // Clamps against the text stored with the selection, which need not equal this frame's text;
    // merge_selection clamps again to the text being drawn.
    const std::string_view owned = *s->single_text;
    const std::size_t anchor = clamp_floor(owned, s->single_anchor), head = clamp_floor(owned, s->single_head);
    return std::pair{std::min(anchor, head), std::max(anchor, head)};
}

LayoutId SelectableText::request_layout(Window& window, App& app) {
    range_ = find_range(app);
    // The view's highlights go through as they are while nothing is selected.
    std::vector<SelectableHighlight> merged;
    const std::vector<SelectableHighlight>* shown = &highlights_;
    if (range_) {
        merged = merge_selection(*text_, highlights_, range_->first, range_->second, selection_colour_);
        shown = &merged;
    }
    std::vector<TextHighlight> runs;
    runs.reserve(shown->size());
    const Hsla inherited = window.text_style().color;
    for (const auto& h : *shown) runs.push_back(to_text_highlight(h, inherited));
    inner_.emplace(*text_, std::move(runs));
    // Has to be set before the inner Text is laid out on the next line.
    if (middle_) inner_->elide_middle(keep_from_);
    return inner_->request_layout(window, app);
}

void SelectableText::prepaint(Bounds bounds, Window& window, App& app) {
    inner_->prepaint(bounds, window, app);
    hitbox_ = window.insert_hitbox(bounds, false, CursorStyle::IBeam);
    // Registers in prepaint, so paint below can pass the group's list on to the listeners; for a
    // single element the pointer stays null.
    if (kind_ == Kind::GroupMember) group_hitboxes_ = register_member(window, group_id_, hitbox_);
}

void SelectableText::paint(Bounds bounds, Window& window, App& app) {
    inner_->paint(bounds, window, app);
    // The snapshot shares ownership of the text and the group's list, so listeners do not depend
    // on this element, which is rebuilt every frame.
    auto frame = std::make_shared<Frame>();
    frame->single = kind_ == Kind::Single;
    frame->element_id = element_id_;
    frame->group_id = group_id_;
    frame->index = index_;
    frame->text = text_;
    frame->layout = inner_->shaped();
    frame->cut = inner_->middle_cut();
    frame->bounds = bounds;
    frame->hitbox = hitbox_;
    frame->group_hitboxes = group_hitboxes_;
    listen_for_selection(std::move(frame), window);
}

SelectableText selectable_text(std::string id, std::string text, Hsla selection_colour) {
    return selectable_text_highlighted(std::move(id), std::move(text), {}, selection_colour);
}

SelectableText selectable_text_highlighted(std::string id, std::string text,
                                           std::vector<SelectableHighlight> highlights, Hsla selection_colour) {
    // Group id and index are 0 here because find_range does not look at them for a single element.
    return SelectableText(SelectableText::Kind::Single, core::hash64(id), 0, 0, shared_text(std::move(text)),
                          std::move(highlights), selection_colour);
}

SelectableText selectable_group_text(std::string_view group, std::uint64_t index, std::string text,
                                     std::vector<SelectableHighlight> highlights, Hsla selection_colour) {
    const std::uint64_t group_id = core::hash64(group);
    // The element id comes from group and position: group id 7 and index 2 hash the string "7:2".
    // A member that changes its index therefore changes its id as well.
    return SelectableText(SelectableText::Kind::GroupMember, core::hash64(fmt::format("{}:{}", group_id, index)),
                          group_id, index, shared_text(std::move(text)), std::move(highlights), selection_colour);
}

}  // namespace kelmo::ui
