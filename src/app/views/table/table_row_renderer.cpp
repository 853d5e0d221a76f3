/*
 * Turns one entry of the rows list into an element, either a group header or a resource row.
 * render_table_item is the way in: it checks the index, computes the ripple for that index and
 * hands both to the matching builder. Two animations meet in a resource row, the ripple of a
 * reorganisation and the lift of a group being opened; both are pure functions of a progress value
 * kept in the shared state. Movement is drawn by shifting padding inside a frame of fixed height,
 * so the list's layout never changes while an animation runs.
 */
#include "app/views/table/table_row_renderer.h"

#include <algorithm>
#include <cmath>

#include "app/views/table/row_data_cells.h"
#include "app/views/table/table_style.h"
#include "gui/gui.h"
#include "core/fnv.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/status_tone.h"

namespace kelmo::app {

using namespace gui;
using ui::alpha_times;

namespace {

// Attaches a mouse handler for each callback that is set; an unset one leaves its event unhandled
// here. The closures copy the row id, the position and the callback instead of referring to the
// state or the row, so they do not depend on either staying alive until the event comes.
Div with_row_handlers(Div box, const RowsListState& state, const kube::ResourceRow& row, std::uint64_t position) {
    const auto& cb = state.callbacks;
    auto press = [key = row.id, position](const Modifiers& m) { return RowPress{key, position, m.control, m.shift}; };
    if (cb.on_row_press)
        box.on_mouse_down(MouseButton::Left, [f = cb.on_row_press, press](const MouseDownEvent& e, Window&, App&) {
            f(press(e.modifiers));
        });
    if (cb.on_row_release)
        box.on_mouse_up(MouseButton::Left, [f = cb.on_row_release, press](const MouseUpEvent& e, Window&, App&) {
            // A release with Ctrl or Shift held is not reported, so a modified click reaches its
            // owner through the press alone.
            if (!e.modifiers.control && !e.modifiers.shift) f(press(e.modifiers));
        });
    if (cb.on_row_drag_over)
        box.on_mouse_move([f = cb.on_row_drag_over, press](const MouseMoveEvent& e, Window&, App&) {
            // Plain hovering also produces move events; only a move with the left button down
            // counts as dragging over the row.
            if (e.pressed_button == MouseButton::Left) f(press(e.modifiers));
        });
    if (cb.on_row_menu)
        box.on_mouse_down(MouseButton::Right, [f = cb.on_row_menu, press](const MouseDownEvent& e, Window& w, App&) {
            // The menu callback also gets the pointer position, to serve as an anchor. Propagation
            // is then stopped so that handlers further out do not act on the same right press.
            f(press(e.modifiers), e.position);
            w.stop_propagation();
        });
    return box;
}

// Labels that name a state, from grouping by Status or by a column titled "Type", get a dot in the
// tone of that label. Other groupings get an icon, with "layers" for those that have none of their
// own, such as a column other than "Node".
AnyElement group_mark(const RowsListState& state, const std::string& label) {
    const auto& theme = state.theme;
    const auto& g = state.group_by;
    const bool dot = g.tag == GroupBy::Tag::Status || (g.tag == GroupBy::Tag::Column && g.title == "Type");
    if (dot) return div().size(pxr(7)).rounded_full().flex_shrink_0().bg(ui::status_tone(label, theme));
    std::string_view name = "layers";
    switch (g.tag) {
        case GroupBy::Tag::Deployment: name = "box-multiple"; break;
        case GroupBy::Tag::Namespace: name = "folder"; break;
        case GroupBy::Tag::Cluster: name = "cube"; break;
        case GroupBy::Tag::Column:
            if (g.title == "Node") name = "server";
            break;
        default: break;
    }
    return ui::icon(name, 13, theme.color(kMutedText));
}

AnyElement group_header(const RowsListState& state, const TableItem& item, std::size_t index, const Ripple& r,
                        Window& window) {
    const auto& theme = state.theme;
    // The chevron's animation is keyed by the label's hash and not by the index: toggling a group
    // above moves this header to another index, and the turn must stay with its group.
    const auto hash = static_cast<std::int64_t>(core::fnv1a64(item.group));
    const float turn = ui::tween_value(window, ElementId("tbl-grp-chev", hash), item.collapsed ? 0.f : 1.f,
                                       item.collapsed ? 0.f : 1.f, ui::ease_out_quick(std::chrono::milliseconds(140)));
    auto left = div()
                    .flex_row()
                    .items_center()
                    .gap(pxr(8))
                    .min_w(px(0))
                    .child(ui::icon("chevron-right", 12, theme.color(kMutedText)).rotate(turn * 90.f))
                    .child(group_mark(state, item.group))
                    .child(div()
                               .min_w(px(0))
                               .font_family(kUiFont)
                               .text_size(pxr(13.5f))
                               .font_weight(600)
                               .text_color(theme.color(kText))
                               .truncate()
                               .child(ui::identifier(item.group)));
    if (item.hint)
        left.child(div()
                       .flex_shrink_0()
                       .font_family(kUiFont)
                       .text_size(pxr(11.5f))
                       .text_color(theme.color(kMutedText))
                       .whitespace_nowrap()
                       .child(*item.hint));
    auto count = div()
                     .flex_shrink_0()
                     .p_x(pxr(8))
                     .p_y(pxr(1.5f))
                     .rounded_full()
                     .bg(theme.color(kPanel))
                     .font_family(kUiFont)
                     .text_size(pxr(11.5f))
                     .font_weight(500)
                     .text_color(theme.color(kMutedText))
                     .whitespace_nowrap()
                     .child(format_thousands(item.count));
    const Hsla hover = theme.color(kHoverFill);
    auto box = div()
                   .id(ElementId("tbl-grp", static_cast<std::int64_t>(index)))
                   .size_full()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .p_x(pxr(12))
                   .rounded(pxr(9))
                   .cursor_pointer()
                   .hover([hover](Style& s) { s.background = hover; })
                   .child(std::move(left))
                   .child(std::move(count));
    if (state.callbacks.on_toggle_group)
        box.on_click([f = state.callbacks.on_toggle_group, group = item.group](const ClickEvent&, Window&, App&) {
            f(group);
        });
    // The header follows the ripple at half strength and only through its top padding: an offset
    // of 9 gives 9.5 px instead of 5. The outer height stays fixed, so the box inside becomes
    // shorter for a moment. The glow is not used here.
    return div()
        .w_full()
        .h(rem(2.5f))
        .p_x(pxr(8))
        .p_t(pxr(5 + 0.5f * r.offset))
        .p_b(pxr(1.5f))
        .opacity(r.opacity)
        .child(std::move(box));
}

// A name that does not fit loses its middle, keeping what tells it from its siblings.
Div name_text(const std::string& name, const ui::SiblingNames* siblings, Hsla colour, int weight) {
    // Without sibling names the plain identifier text is used, so a null pointer is a valid
    // argument.
    return div()
        .w_full()
        .font_family(kUiFont)
        .text_size(pxr(13))
        .font_weight(weight)
        .text_color(colour)
        .truncate()
        .child(siblings ? siblings->text(name) : ui::identifier(name));
}

// Requires item.row to be set, which render_table_item checks before calling. The ripple is taken
// by value because the group lift is folded into its opacity below.
AnyElement resource_row(const RowsListState& state, const TableItem& item, std::size_t index, Ripple r) {
    const auto& theme = state.theme;
    const kube::ResourceRow& row = *item.row;
    const bool selected = state.selected_key && *state.selected_key == row.id;
    const bool checked = state.selection.count(row.id) != 0;

    float lift = 0;
    // Only rows of the group toggled last take part in the opening. The factors multiply, so a row
    // that is rippling and opening at once is as faint as both together make it.
    if (state.toggled_group && item.group_key && *item.group_key == *state.toggled_group) {
        const Lift l = group_opening_at(item.place_in_group, state.group_open_progress);
        r.opacity *= l.factor;
        lift = l.offset;
    }
    // Ripple pushes down by up to 9 and lift pulls up by up to 7, so the two partly cancel: 9 and
    // -7 leave 2.
    const float shift = std::clamp(r.offset + lift, -8.f, 10.f);

    const Hsla accent = theme.color(kAccent);
    std::optional<Hsla> background;
    Hsla hover = theme.color(kHoverFill);
    // Checked wins over selected when a row is both, and its tint is the stronger one. The hover
    // colour is replaced as well, otherwise pointing at a tinted row would swap its accent for the
    // neutral fill.
    if (checked) {
        background = alpha_times(accent, theme.dark ? 0.20f : 0.12f);
        hover = alpha_times(accent, theme.dark ? 0.24f : 0.16f);
    } else if (selected) {
        background = alpha_times(accent, theme.dark ? 0.14f : 0.08f);
        hover = alpha_times(accent, 0.16f);
    }

    auto name_box = div().flex_grow().min_w(px(0)).flex_row().items_center().gap(pxr(5)).overflow_hidden();
    if (state.cluster_icon) {
        // The callback may return an empty element, in which case no box is added and no gap is
        // left before the name.
        if (AnyElement badge = state.cluster_icon(row.id))
            name_box.child(div().flex_shrink_0().m_r(pxr(2)).child(std::move(badge)));
    }
    if (state.show_namespace && row.ns && !row.ns->empty()) {
        // In a narrow table the namespace gives its room up before the name does
        // (to a few letters and "…"): shrinking alike, the longer name would lose more.
        name_box.child(div()
                           .flex_shrink(1000)
                           .min_w(pxr(kNamespaceMin))
                           .max_w(pxr(kNamespaceMax))
                           .font_family(kUiFont)
                           .text_size(pxr(13))
                           .text_color(theme.color(kSecondaryText))
                           .truncate()
                           .child(ui::identifier(*row.ns)));
        name_box.child(div()
                           .flex_shrink_0()
                           .font_family(kUiFont)
                           .text_size(pxr(13))
                           .text_color(alpha_times(theme.color(kMutedText), 0.55f))
                           .child("/"));
    }
    const Hsla text = theme.color(kText);
    // The name keeps at least half of its box: a long namespace gives way to it
    // (down to its own floor) rather than cutting the name to a letter or two.
    auto holder = div().relative_pos().flex_grow().min_w(relative(0.55f));
    const ui::SiblingNames* siblings = state.siblings.get();
    // During the ripple two faint copies of the name sit above and below it, up to 3 px away at
    // full glow. They are positioned absolutely, so the real name alone gives the holder its
    // height. Below 0.06 they would hardly show and are skipped.
    if (r.glow > 0.06f) {
        const Hsla ghost = alpha_times(text, 0.2f * r.glow);
        for (float dir : {-1.f, 1.f})
            holder.child(div().absolute().left(px(0)).right(px(0)).top(pxr(3 * r.glow * dir)).child(
                name_text(row.name, siblings, ghost, 400)));
    }
    holder.child(name_text(row.name, siblings, alpha_times(text, 1 - 0.35f * r.glow), selected || checked ? 500 : 400));
    name_box.child(std::move(holder));

    auto name_cell = div()
                         .flex_grow()
                         .flex_shrink(1)
                         .flex_basis(kNameBasis)
                         .min_w(px(0))
                         .flex_row()
                         .items_center()
                         .gap(pxr(8))
                         .overflow_hidden()
                         .child(div().size(pxr(6.5f)).rounded_full().flex_shrink_0().bg(
                             ui::status_tone(row.status, theme)))
                         .child(std::move(name_box));

    auto box = div()
                   .id(ElementId("tbl-row", static_cast<std::int64_t>(index)))
                   .size_full()
                   .flex_row()
                   .items_center()
                   .p_x(pxr(14))
                   .gap(pxr(10))
                   .rounded(pxr(9))
                   .cursor_pointer()
                   .hover([hover](Style& s) { s.background = hover; })
                   .child(std::move(name_cell));
    if (background) box.bg(*background);
    if (!state.columns.empty()) {
        // As in the header: cells that do not fit beside NAME are cut at the right edge.
        auto cells = column_strip();
        for (const auto& column : state.columns) cells.child(row_data_cell(column, row, theme));
        box.child(std::move(cells));
    }
    // The handlers report item.position and not the list index, because the index also counts
    // group headers.
    box = with_row_handlers(std::move(box), state, row, item.position);

    // The shift moves padding from one side to the other. Up to 1.5 px either way the sum stays 3,
    // so the box keeps its 37 px and slides. Beyond that one side stops at zero and the box is
    // squeezed instead: a shift of 9 gives 10.5 above and 0 below, leaving 29.5 px.
    auto frame = div()
                     .relative_pos()
                     .w_full()
                     .h(rem(2.5f))
                     .p_l(item.in_group ? pxr(28) : pxr(8))
                     .p_r(pxr(8))
                     .p_t(pxr(std::max(1.5f + shift, 0.f)))
                     .p_b(pxr(std::max(1.5f - shift, 0.f)))
                     .opacity(r.opacity);
    // The guide line stands in the 28 px indent of grouped rows. At 40 px it fills the row and
    // joins the next one; in the last row it stops at 30. It belongs to the frame, not the box, so
    // the shift does not break it.
    if (item.in_group)
        frame.child(div()
                        .absolute()
                        .left(pxr(20))
                        .top(px(0))
                        .w(pxr(1))
                        .h(item.last_in_group ? pxr(30) : pxr(40))
                        .bg(alpha_times(text, 0.09f)));
    return std::move(frame).child(std::move(box));
}

}  // namespace

// Items start one after another, 0.022 of the progress apart, and the count restarts every 14
// items so that the delay never exceeds 0.286. At t = 0.5 item 5 has delay 0.11 and f = 0.39 /
// 0.89 = 0.438, hence opacity 0.58, offset 5.1 and glow 0.91. An item still waiting has f = 0:
// opacity 0.25, offset 9, no glow. The glow peaks at f = 0.5.
Ripple ripple_at(std::size_t index, float t) {
    if (t >= 0.995f) return {};
    const float delay = static_cast<float>(index % 14) * 0.022f;
    const float f = std::max((t - delay) / (1 - delay), 0.f);
    return {0.25f + 0.75f * f, 9 * (1 - f), std::pow(1 - std::abs(2 * f - 1), 0.7f)};
}

// Rows appear from the top of the group downwards, and from the eleventh on they share one delay
// of 0.28, so a long group opens in the same time. With place 3 and p = 0.5 the delay is 0.084 and
// j = 0.416 / 0.916 = 0.454, giving that factor and an offset of -3.8. A finished opening returns
// the neutral factor 1 and offset 0.
Lift group_opening_at(std::uint64_t place_in_group, float p) {
    if (p >= 0.995f) return {};
    const float w = static_cast<float>(std::min<std::uint64_t>(place_in_group, 10)) * 0.028f;
    const float j = std::clamp((p - w) / (1 - w), 0.f, 1.f);
    return {j, -7 * (1 - j)};
}

// Null entries, an index past the end and an item that is neither a header nor has a row all yield
// an empty element.
AnyElement render_table_item(const RowsListState& state, std::size_t index, Window& window) {
    if (!state.entries || index >= state.entries->size()) return {};
    const TableItem& item = (*state.entries)[index];
    const Ripple r = ripple_at(index, state.reorg_progress);
    if (item.is_header()) return group_header(state, item, index, r, window);
    if (!item.row) return {};
    return resource_row(state, item, index, r);
}

}  // namespace kelmo::app
