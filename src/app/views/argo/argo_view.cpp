/*
 * Draws the Argo CD page from the workspace snapshot on each render. The rows pass through the
 * filter and the namespace scope, become summaries, are counted, and are then moved into the tree
 * builder, so counting has to come first. The layout of the resulting groups gives the positions
 * for edges, boxes and cards, painted in that order. State that must outlast a frame lives
 * elsewhere: filter, scope and selection in the workspace, a thumb drag in its extras, and the
 * scroll position behind a named handle. Click handlers change the workspace and notify, which
 * leads to a new render.
 */
#include "app/views/argo/argo_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/views/argo/argo_cards.h"
#include "core/whitespace.h"
#include "gui/canvas.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "kube/argo/argo_scope.h"
#include "kube/argo/argo_tree.h"
#include "kube/filter/resource_filter.h"
#include "gui/scroll_handle.h"
#include "ui/icons.h"
#include "ui/scroll_area.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;

// The filter text is trimmed once, before the loop, so a filter of nothing but blanks reaches the
// row test as empty text. A summary is built only for a row that passes.
std::vector<kube::ArgoAppSummary> visible_argo_apps(const std::vector<kube::ResourceRow>& rows,
                                                    std::string_view filter_text,
                                                    const std::optional<std::string>& scope) {
    const std::string_view text = core::trim_whitespace(filter_text);
    std::vector<kube::ArgoAppSummary> out;
    for (const auto& row : rows)
        if (kube::row_passes_filter_text(row, text, scope)) out.push_back(kube::summarize_argo_app(row.object));
    return out;
}

// Sync and health are separate properties, so one application can be counted twice: an app that is
// OutOfSync and Degraded raises both out_of_sync and degraded. An app with none of the five values
// raises nothing, so the sum of the counts can be above or below the number of apps.
ArgoStatusCounts argo_status_counts(const std::vector<kube::ArgoAppSummary>& apps) {
    ArgoStatusCounts c;
    for (const auto& a : apps) {
        if (a.sync == kube::ArgoSyncStatus::Synced) ++c.synced;
        if (a.sync == kube::ArgoSyncStatus::OutOfSync) ++c.out_of_sync;
        if (a.health == kube::ArgoHealthStatus::Progressing) ++c.progressing;
        if (a.health == kube::ArgoHealthStatus::Degraded) ++c.degraded;
        if (a.health == kube::ArgoHealthStatus::Missing) ++c.missing;
    }
    return c;
}

// The two numbers decide the form, not whether a filter is set: a filter that keeps all 12 rows
// still reads "12", and a cluster without apps reads "0".
std::string argo_count_text(std::size_t shown, std::size_t total) {
    return shown == total ? std::to_string(total) : fmt::format("{} / {}", shown, total);
}

// A count of zero gives no element at all, so the caller has to test the result before adding it.
// The element id is made from the label, so two pills side by side need different labels.
std::optional<AnyElement> render_argo_status_pill(std::string_view label, std::size_t count, Hsla color) {
    if (count == 0) return std::nullopt;
    return AnyElement(div()
                          .id(ElementId(fmt::format("argo-pill-{}", label)))
                          .font_family("Suisse Intl")
                          .font_weight(700)
                          .text_size(rem(0.6875f))
                          .line_height(rem(0.875f))
                          .text_color(Hsla{0, 0, 1, 1})
                          .bg(color)
                          .p_x(rem(0.4375f))
                          .p_y(rem(0.125f))
                          .rounded_full()
                          .child(fmt::format("{} {}", count, label)));
}

namespace {

// Title bar widths as fractions of the space beside the icon. render_argo_loading_card wraps its
// index with % 9, so a change in the number of entries needs the same change there.
constexpr float kCardWidths[9] = {0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};

// Derived from the text colour, so the bars follow the theme; a dark theme gets slightly more
// opacity.
Hsla bar_colour(const ui::KelmoTheme& th) { return ui::alpha_times(th.text, th.dark ? 0.09f : 0.075f); }

// The width is looked up and not drawn at random, so a card keeps its shape while the pulsing
// placeholder is rendered again and again. Card 1 of the group with offset 3 takes entry 4, 0.36,
// and its title bar fills 0.36 * 0.9 = 0.324 of the column.
Div render_argo_loading_card(std::size_t index, std::size_t offset, Hsla field, Hsla bar) {
    return div()
        .h(rem(3.875f))
        .flex_shrink_0()
        .p_x(rem(0.875f))
        .rounded(rem(1.25f))
        .bg(field)
        .flex_row()
        .items_center()
        .gap(rem(0.625f))
        .child(ui::skeleton_line(22, 22, bar).rounded(rem(0.375f)))
        .child(div()
                   .flex_1()
                   .flex_col()
                   .gap(rem(0.4375f))
                   .child(ui::skeleton_line_relative(kCardWidths[(offset + index) % 9] * 0.9f, 9, bar))
                   .child(ui::skeleton_line_relative(0.35f, 7, bar)));
}

// offset is the number of cards in the groups before this one; it keeps neighbouring groups from
// repeating the same widths.
Div render_argo_loading_group(const ui::KelmoTheme& th, Hsla bar, std::size_t cards, std::size_t offset) {
    auto panel = div()
                     .w(rem(17.5f))
                     .flex_shrink_0()
                     .p(rem(0.875f))
                     .rounded(rem(1.5f))
                     .border(1)
                     .border_color(th.border)
                     .bg(ui::alpha_times(th.text, th.dark ? 0.035f : 0.025f))
                     .flex_col()
                     .gap(rem(0.625f))
                     .child(div()
                                .h(rem(1.375f))
                                .flex_row()
                                .items_center()
                                .gap(rem(0.4375f))
                                .child(ui::skeleton_line(13, 13, bar))
                                .child(ui::skeleton_line(110, 9, bar)));
    // child() changes panel in place, so its result can be dropped here.
    for (std::size_t i = 0; i < cards; ++i) panel.child(render_argo_loading_card(i, offset, th.surface_raised, bar));
    return panel;
}

// The offsets 0, 3 and 5 are running sums of the card counts 3 and 2, so the nine cards use each
// entry of kCardWidths once. The pulse is set on the outer element, which makes all groups fade in
// step.
Div loading_placeholder(Window& window, App& app, const ui::KelmoTheme& th) {
    const Hsla bar = bar_colour(th);
    return div()
        .id("argo-loading")
        .flex_1()
        .min_h(px(0))
        .opacity(ui::skeleton_pulse(window, app))
        .p(rem(1.125f))
        .flex_row()
        .items_start()
        .gap(rem(2.75f))
        .child(render_argo_loading_group(th, bar, 3, 0))
        .child(render_argo_loading_group(th, bar, 2, 3))
        .child(render_argo_loading_group(th, bar, 4, 5));
}

// The empty Argo CD view shown in the window: this page owns kind 28, so
// the table's empty state with the Argo CD logo is never the one the user sees.
Div empty_state(bool no_apps, const ui::KelmoTheme& th) {
    // no_apps refers to the number of rows before filtering, so a filter that hides everything
    // gets the second pair of texts.
    return div()
        .id("argo-empty")
        .flex_1()
        .flex_col()
        .items_center()
        .justify_center()
        .gap(rem(0.5f))
        .child(ui::icon("hierarchy-2", 28, th.text_faint))
        .child(div()
                   .font_weight(500)
                   .text_size(rem(0.9375f))
                   .text_color(th.text)
                   .child(no_apps ? "No Argo CD apps" : "No matches"))
        .child(div()
                   .text_size(rem(0.78125f))
                   .text_color(th.text_faint)
                   .child(no_apps ? "This cluster has no Argo CD Applications." : "No app matches this filter."));
}

// The text field itself is ws.filter_input, which the workspace keeps between frames; only the
// frame around it is built anew. The clear button exists only while there is filter text.
Div search_box(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& th) {
    auto box = div()
                   .id("argo-search")
                   .flex_row()
                   .items_center()
                   .gap(rem(0.375f))
                   .w(rem(15))
                   .h(rem(2))
                   .flex_shrink_0()
                   .p_x(rem(0.6875f))
                   .rounded_full()
                   .bg(th.surface_raised)
                   .child(ui::icon("search", 13, th.text_faint))
                   .child(div().flex_1().min_w(px(0)).child(ws.filter_input));
    if (!ws.filter_text.empty())
        box.child(div()
                      .id("argo-clear-filter")
                      .cursor_pointer()
                      .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                          // The text is held twice: filter_text is what the page filters by, and
                          // the input holds what the user sees. Both are emptied so that the box
                          // and the list agree.
                          w.filter_text.clear();
                          w.filter_input.update(
                              [](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
                          c.notify();
                      }))
                      .child(ui::icon("x", 12, th.text_faint)));
    return box;
}

// The thumb being dragged, kept with the window's other per-feature state.
struct ArgoThumbDrag {
    // Which of the two thumbs is held; the two numbers below are measured along that axis.
    bool horizontal = false;
    // Pointer position at the press. The move handler works with the whole distance from here and
    // not with single steps, so rounding does not add up during a long drag.
    float start_pointer = 0;
    // Scroll offset at the press, to which that distance is applied.
    float start_offset = 0;
};
// Lives in the workspace's extras because the elements and their handlers are rebuilt with each
// render, while a drag spans many of them.
struct ArgoScrollState {
    // Empty while no thumb is held.
    std::optional<ArgoThumbDrag> drag;
};

// The tree scrolls both ways; a tree wider or taller than the panel shows an
// overlay thumb on that edge (the wheel alone gives no hint that it does).
Div scrolled_tree(Workspace& ws, WorkspaceCx& cx, Div tree, const ui::KelmoTheme& th) {
    // The handle is looked up by name, so each render gets the same scroll position back. Its
    // bounds and offsets are read before the tree below has been laid out, so they cannot reflect
    // this frame's layout yet.
    ScrollHandle handle = ui::scroll_handle_for("argo-scroll");
    const Size view = handle.bounds().size;
    const Point max = handle.max_offset();
    const Point at = handle.offset();
    // Thumb geometry along one axis, from the visible length, the greatest offset and the current
    // offset. The top field is the distance along the track for both axes, so for the horizontal
    // thumb it is a distance from the left.
    const ScrollbarThumb across = scrollbar_thumb(view.width, max.x, at.x);
    const ScrollbarThumb down = scrollbar_thumb(view.height, max.y, at.y);
    // One handler serves the frame and both thumbs, so a drag goes on whether the pointer is over
    // the thumb or over the tree.
    auto on_move = cx.listener([handle, across, down, max](Workspace& owner, const MouseMoveEvent& e, Window& w, App&,
                                                           WorkspaceCx&) {
        auto& drag = owner.extras.get<ArgoScrollState>().drag;
        if (!drag) return;
        // The button can be released outside the frame, where the mouse-up handler below does not
        // hear it. A move without the left button held therefore ends the drag too; otherwise the
        // tree would go on following the pointer.
        if (e.pressed_button != MouseButton::Left) {
            drag.reset();
            return;
        }
        // Starts from the current offset, so the axis that is not being dragged keeps its value.
        Point p = handle.offset();
        if (drag->horizontal)
            p.x = thumb_drag_offset(across, max.x, drag->start_offset, e.position.x - drag->start_pointer);
        else
            p.y = thumb_drag_offset(down, max.y, drag->start_offset, e.position.y - drag->start_pointer);
        // Captured values are const inside this lambda, so the offset is set through a copy; this
        // relies on copies of a ScrollHandle sharing one position.
        ScrollHandle moved = handle;
        moved.set_offset(p);
        w.refresh();
    });
    // The frame is positioned so that the absolutely placed thumbs are measured from its edges.
    // They are its children and not the scrolling element's, so they stay put while the tree
    // moves.
    Div frame = div()
                    .relative_pos()
                    .flex_1()
                    .min_h(px(0))
                    .flex_col()
                    .on_mouse_move(on_move)
                    .on_mouse_up(MouseButton::Left,
                                 cx.listener([](Workspace& owner, const MouseUpEvent&, Window&, App&, WorkspaceCx&) {
                                     owner.extras.get<ArgoScrollState>().drag.reset();
                                 }))
                    .child(div().id("argo-scroll").track_scroll(handle).flex_1().min_h(px(0)).overflow_scroll().child(
                        std::move(tree)));
    // Opacity of the thumbs. It rises to 0.45 during a drag, for both of them, whichever is held.
    const float k = ws.extras.get<ArgoScrollState>().drag ? 0.45f : (th.dark ? 0.28f : 0.22f);
    auto thumb = [&](bool horizontal, const ScrollbarThumb& t) {
        Div d = div()
                    .id(horizontal ? "argo-scroll-x" : "argo-scroll-y")
                    .absolute()
                    .rounded(px(2))
                    .bg(ui::alpha_times(th.text, k))
                    .on_mouse_down(MouseButton::Left, cx.listener([horizontal, handle](Workspace& owner, const MouseDownEvent& e,
                                                                         Window& w, App&, WorkspaceCx&) {
                        // Stores pointer and offset of the same axis; mixing the axes would make
                        // the tree jump at the first move.
                        owner.extras.get<ArgoScrollState>().drag =
                            ArgoThumbDrag{horizontal, horizontal ? e.position.x : e.position.y,
                                          horizontal ? handle.offset().x : handle.offset().y};
                        // Ends the press at the thumb, so that it is not also handled by what lies
                        // beneath.
                        w.stop_propagation();
                        w.refresh();
                    }))
                    .on_mouse_move(on_move);
        // A negative length would be an invalid size, so it is drawn as zero.
        const float length = std::max(0.f, t.length);
        if (horizontal) return std::move(d).left(px(t.top)).bottom(px(1)).w(px(length)).h(px(4));
        return std::move(d).top(px(t.top)).right(px(1)).w(px(4)).h(px(length));
    };
    // Added after the tree, so the thumbs are painted over it, and only for an axis that reports
    // something to show.
    if (across.show) frame.child(thumb(true, across));
    if (down.show) frame.child(thumb(false, down));
    return frame;
}

}  // namespace

// Loading, emptiness and the tree exclude one another, but the header is built for all three, so
// the search box and the scope chip stay usable when nothing matches.
AnyElement render_argo_apps(Workspace& ws, Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx);
    const auto it = ws.snapshot.lists.find(ResourceKind::ArgoApps);
    const bool has_list = it != ws.snapshot.lists.end();
    // An empty list that outlives the call, so rows can refer to something when the snapshot has
    // no Argo list.
    static const std::vector<kube::ResourceRow> kNone;
    const auto& rows = has_list ? it->second.rows() : kNone;
    // Only true while no list exists at all; a refresh over an existing list keeps showing that
    // list.
    const bool loading = !has_list && (ws.loading || ws.refresh_in_flight);
    const std::size_t total = rows.size();

    auto apps = visible_argo_apps(rows, ws.filter_text, ws.namespace_selection);
    const std::size_t shown = apps.size();
    const ArgoStatusCounts counts = argo_status_counts(apps);
    // apps is moved from here on, which is why shown and counts are taken above. Both describe the
    // filtered apps, while total covers all rows.
    const auto groups = kube::build_argo_app_tree(std::move(apps));

    auto left = div()
                    .flex_row()
                    .flex_wrap()
                    .items_center()
                    .gap(rem(0.625f))
                    .child(div()
                               .font_family("Suisse Intl")
                               .font_weight(500)
                               .text_size(rem(1.3125f))
                               .line_height(rem(1.625f))
                               .text_color(th.text)
                               .child("Argo CD"));
    // While loading the number would read "0", as if the cluster had been searched already.
    if (!loading)
        left.child(div()
                       .id("argo-count")
                       .text_size(rem(0.78125f))
                       .text_color(th.text_faint)
                       .child(argo_count_text(shown, total)));
    // Theme slots 19-23: success, warning, danger, info blue, progress light blue.
    const std::pair<const char*, std::pair<std::size_t, int>> kPills[] = {{"Synced", {counts.synced, 19}},
                                                                          {"OutOfSync", {counts.out_of_sync, 20}},
                                                                          {"Progressing", {counts.progressing, 23}},
                                                                          {"Degraded", {counts.degraded, 21}},
                                                                          {"Missing", {counts.missing, 22}}};
    for (const auto& [label, count_slot] : kPills)
        if (auto pill = render_argo_status_pill(label, count_slot.first, th.color(count_slot.second)))
            left.child(std::move(*pill));
    // The selection belongs to the whole workspace: the checks page reads the same field, so
    // clearing it here widens that page too.
    if (ws.namespace_selection)
        left.child(div()
                       .id("argo-clear-ns")
                       .flex_row()
                       .items_center()
                       .gap(rem(0.3125f))
                       .p_x(rem(0.5625f))
                       .p_y(rem(0.15625f))
                       .rounded_full()
                       .bg(th.surface_raised)
                       .hover([c = th.fill_strong](Style& s) { s.background = c; })
                       .cursor_pointer()
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           w.namespace_selection.reset();
                           c.notify();
                       }))
                       .child(div().text_size(rem(0.71875f)).text_color(th.text).child("ns:" + *ws.namespace_selection))
                       .child(ui::icon("x", 11, th.text_faint)));
    auto header = div()
                      .flex_row()
                      .flex_wrap()
                      .items_center()
                      .justify_between()
                      .gap(rem(0.75f))
                      .flex_shrink_0()
                      .child(std::move(left))
                      .child(search_box(ws, cx, th));

    auto panel = ui::panel_surface(th)
                     .id("argo-view")
                     .size_full()
                     .flex_col()
                     .p(rem(0.875f))
                     .gap(rem(0.625f))
                     .child(std::move(header));
    // loading implies that there are no rows and so no groups, which is why it is tested only
    // inside this branch.
    if (groups.empty()) {
        if (loading)
            panel.child(loading_placeholder(window, cx, th));
        else
            panel.child(empty_state(total == 0, th));
        return panel;
    }
    const auto layout = kube::layout_argo_app_tree(groups);
    const Hsla edge = ui::mix_hsla(th.text_faint, th.surface, 0.3f);
    // The layout counts 16 units to a rem: a width of 960 becomes 60 rem, so the tree scales with
    // the window's text size. It must not shrink, or it would be squeezed into the panel instead
    // of scrolling.
    auto tree = div()
                    .id("argo-tree")
                    .relative_pos()
                    .flex_shrink_0()
                    .w(rem(layout.width / 16.f))
                    .h(rem(layout.height / 16.f))
                    .child(canvas([](Bounds, Window&, App&) {},
                                  [edges = layout.edges, edge](Bounds b, Window& w, App&) {
                                      // The edges are copied into the callback because painting
                                      // happens after this function, and layout with it, has
                                      // ended. The canvas is the first child, so lines run under
                                      // boxes and cards.
                                      paint_argo_tree_edges(edges, edge, b, w);
                                  })
                               .absolute()
                               .left(px(0))
                               .top(px(0))
                               .size_full());
    // A pass of its own for the boxes, so that each card of the second pass lies above all of
    // them. p.group is an index into groups, which must keep the order it was laid out in.
    for (const auto& p : layout.placements)
        tree.child(render_argo_group_box(groups[p.group], groups[p.group].apps.size(), {p.x, p.y, p.w, p.h}, th));
    for (const auto& p : layout.placements) {
        const auto& group_apps = groups[p.group].apps;
        // Stops at the shorter of the two lists, so neither index can run past its end.
        for (std::size_t i = 0; i < group_apps.size() && i < p.tiles.size(); ++i) {
            const auto& app = group_apps[i];
            auto card = render_argo_app_card(app, p.tiles[i], ws.selected_key == app.id, th, window.rem_size());
            // The key is copied into the handler, since groups no longer exists when the click
            // arrives.
            card.on_click(cx.listener([key = app.id](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                w.select_resource(c, key);
                c.notify();
            }));
            tree.child(std::move(card));
        }
    }
    panel.child(scrolled_tree(ws, cx, std::move(tree), th));
    return panel;
}

}  // namespace kelmo::app
