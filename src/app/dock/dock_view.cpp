/*
 * Builds the dock's element tree afresh on each render from the DockTabs state of the workspace.
 * render_dock first plays out closing tabs, then lays the open ones side by side in a track, then
 * wraps the track in a bar and adds the active tab's header and body unless the dock is collapsed.
 * Positions and sizes are kept in design units, where 16 units make one rem, and pointer pixels
 * are divided by the same scale before they reach the state. Springs are looked up by element id,
 * so an animation carries on between renders only while its id stays the same. Event handlers
 * change the state through the dock functions, and a later render shows the result.
 */
#include "app/dock/dock_view.h"

#include <algorithm>

#include "agent/lossy_utf8.h"
#include "app/dock/workspace_dock.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/drag.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/selectable_text.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using Cx = Context<Workspace>;

namespace {

// Shared by tab position, tab opening, strip width and the indicator, so that these move together.
// Closing tabs use a stiffer, more damped spring of their own.
constexpr float kStiffness = 420, kDamping = 22.5f;
constexpr float kTabHeight = 30;

// Turns a size designed for a 16 px rem into rems, so the dock scales with the window's rem size.
// For example u(20) is 1.25 rem: 20 px at a rem of 16, 25 px at a rem of 20.
DefiniteLength u(float px_at_16) { return rem(px_at_16 / 16); }

// The framework carries this while a dock tab is dragged; the id travels with the drag start.
struct DockTabDrag {};

// Paints the raised pill used by both the active indicator (lift 1.0) and a dragged tab (lift
// 1.6). Lift spreads the second shadow, while its opacity stops growing at 1.3: lift 1.0 gives
// 0.32, lift 1.6 gives 1.3 * 0.32 = 0.416. Shadows take pixels, so their sizes are multiplied by s
// instead of going through u().
Div raised_tab_surface(Div d, float lift, float s, const ui::KelmoTheme& t) {
    const Hsla top = ui::mix_hsla(t.color(15), t.color(16), 0.20f);
    const Hsla bottom = ui::mix_hsla(t.color(15), t.color(16), 0.09f);
    d.bg(Fill(LinearGradient{180, {GradientStop{0, top}, GradientStop{1, bottom}}}));
    d.shadow({BoxShadow{hsla(0, 0, 0, 0.5f), Point{0, s}, 2 * s, 0},
              BoxShadow{hsla(0, 0, 0, std::clamp(std::min(lift, 1.3f) * 0.32f, 0.0f, 1.0f)), Point{0, 3 * lift * s},
                        8 * lift * s, -s}});
    return d;
}

// An exit without a code does not compare equal to 0, so it falls through to the same colour as a
// failure or a non-zero exit.
Hsla status_colour(const DockTabStatus& s, const ui::KelmoTheme& t) {
    if (s.kind == DockTabStatus::Kind::Running) return t.color(19);
    if (s.kind == DockTabStatus::Kind::Exited && s.code == 0u) return ui::alpha_times(t.color(16), 0.35f);
    return t.color(21);
}

// The index only makes the dot's element id unique among tabs. A badge drawn without a dot, as for
// closing tabs, can leave it at its default.
Div dock_tab_badge(bool terminal, std::optional<Hsla> dot, const ui::KelmoTheme& t, float s, std::int64_t index = 0) {
    Div holder = div().relative_pos().flex_shrink_0().child(div()
                                                                .w(u(20))
                                                                .h(u(20))
                                                                .rounded(u(6))
                                                                .bg(ui::alpha_times(t.color(16), 0.13f))
                                                                .flex()
                                                                .items_center()
                                                                .justify_center()
                                                                .child(ui::icon(terminal ? "terminal" : "bolt", 12,
                                                                                t.color(16))));
    // The dot hangs 2.5 units over the badge's lower right corner, which is why the holder is
    // positioned relatively and does not clip.
    if (dot)
        holder.child(div()
                         .id(ElementId("kc-dock-dot", index))
                         .absolute()
                         .right(u(-2.5f))
                         .bottom(u(-2.5f))
                         .w(u(9))
                         .h(u(9))
                         .rounded(u(999))
                         .border(2 * s)  // borders take pixels: sixteenths of a rem by hand
                         .border_color(hsla(0.6666667f, 0.0526316f, 0.1117647f, 1))
                         .bg(*dot));
    return holder;
}

AnyElement status_label(std::string text, Hsla colour) {
    return div().flex_shrink_0().font_family("Suisse Intl").text_size(u(11)).text_color(colour).child(std::move(text));
}

// A running terminal shows nothing here, while a running command with captured output gets a
// spinner. An exit with no code is reported as killed, so "Exited 0" appears only when a code of
// zero was really recorded.
AnyElement header_status(const DockTab& tab, Window& window, const ui::KelmoTheme& t) {
    switch (tab.status.kind) {
        case DockTabStatus::Kind::Running:
            if (tab.terminal()) return div();
            return ui::spinner(11, t.color(17), window);
        case DockTabStatus::Kind::Exited:
            if (!tab.status.code) return status_label("Killed", t.color(21));
            if (*tab.status.code == 0) return status_label("Exited 0", t.color(17));
            return status_label("Exited " + std::to_string(*tab.status.code), t.color(21));
        case DockTabStatus::Kind::Failed: return status_label("Failed: " + tab.status.message, t.color(21));
    }
    return div();
}

// Replaces each line break byte with a space, so the length stays the same and "\r\n" becomes two
// spaces. The header is a single row and a multi-line command would not fit it.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// Gives only the look and the hover effect; the caller attaches the click handler. The id must be
// unique within the dock.
Div round_button(const char* id, std::string_view icon_name, const ui::KelmoTheme& t) {
    return div()
        .id(id)
        .w(u(26))
        .h(u(26))
        .rounded(u(999))
        .flex()
        .items_center()
        .justify_center()
        .flex_shrink_0()
        .cursor_pointer()
        .hover([c = ui::alpha_times(t.color(16), 0.12f)](Style& st) { st.background = c; })
        .child(ui::icon(icon_name, 13, ui::alpha_times(t.color(16), 0.7f)));
}

}  // namespace

// Besides building elements, this updates state: it consumes a pending focus request, drops
// closing tabs that have finished, and clears leftovers once there are no tabs. Everything below
// the early return may rely on at least one tab being present.
AnyElement render_dock(Workspace& ws, Window& window, Cx& cx) {
    DockTabs& d = dock_tabs(ws);
    if (d.tabs.empty()) {
        d.closing.clear();
        d.drag.reset();
        return div();
    }
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // Pixels per design unit: 1 at a rem of 16, 1.25 at a rem of 20. Pointer coordinates are
    // divided by it, and raw pixel sizes are multiplied by it.
    const float s = window.rem_size() / 16;
    // The callback owns a copy of the handle, so the request can be cleared at once. Clearing it
    // makes the focus happen once; otherwise every render would pull focus back to the dock.
    if (d.focus_pending) {
        window.on_next_frame([h = *d.focus_pending](Window& w, App&) { h.focus(w); });
        d.focus_pending.reset();
    }
    // The index is dereferenced unchecked, so active_index() has to yield a value whenever there
    // are tabs.
    const std::size_t active = *d.active_index();

    Div track = div().relative_pos().h(u(kTabHeight)).flex_shrink_0();

    // Closing tabs shrink and fade; a settled one is drawn a last time.
    std::vector<AnyElement> closing;
    // Ids are collected first and erased after the loop, because erasing from d.closing while
    // iterating over it would invalidate the iteration.
    std::vector<std::uint64_t> settled;
    for (const ClosingDockTab& g : d.closing) {
        const auto key = static_cast<std::int64_t>(g.id);
        // Runs from 1 to 0 under a key made from the tab's id, so several tabs can close at once
        // without sharing a spring.
        const float c = spring_to(window, ElementId("kc-dock-tab-close", key), 1, 0, 560, 40);
        // The spring may swing below zero, and a negative width or opacity would make no sense.
        const float a = std::max(c, 0.0f);
        // Below 2 percent the tab counts as gone: one 120 units wide is then drawn at most 2.4
        // units wide.
        if (a <= 0.02f) settled.push_back(g.id);
        // The outer box narrows and clips while the inner row keeps the full width, so the title
        // is cut off from the right instead of being laid out again on each frame.
        closing.push_back(div()
                              .absolute()
                              .top(px(0))
                              .left(u(g.left))
                              .w(u(a * g.width))
                              .h(u(kTabHeight))
                              .overflow_hidden()
                              .opacity(std::min(a, 1.0f))
                              .child(div()
                                         .w(u(g.width))
                                         .h_full()
                                         .flex_row()
                                         .items_center()
                                         .gap(u(7))
                                         .p_l(u(5))
                                         .child(dock_tab_badge(g.terminal, std::nullopt, theme, s))
                                         .child(div()
                                                    .flex_1()
                                                    .min_w(px(0))
                                                    .overflow_hidden()
                                                    .whitespace_nowrap()
                                                    .font_family("Suisse Intl")
                                                    .text_size(u(12))
                                                    .text_color(theme.color(17))
                                                    .child(ui::identifier(g.title)))));
    }
    std::erase_if(d.closing, [&](const ClosingDockTab& g) {
        return std::find(settled.begin(), settled.end(), g.id) != settled.end();
    });

    std::vector<AnyElement> chips;
    // Kept apart from the other chips so that it can be added to the track after them and pass
    // over its neighbours.
    std::optional<AnyElement> dragged_chip;
    // Left edge and width of the active tab. It stays empty while the dock is collapsed, and then
    // no indicator is drawn.
    std::optional<std::pair<float, float>> active_place;
    float slot_left = 0;
    for (std::size_t i = 0; i < d.tabs.size(); ++i) {
        const DockTab& tab = d.tabs[i];
        const float w = dock_tab_width(tab.title);
        const auto key = static_cast<std::int64_t>(tab.id);
        const bool dragged = d.drag && d.drag->tab == tab.id;
        const bool shown_active = i == active && !d.collapsed;
        float x = slot_left;
        // A dragged tab sits exactly where the drag put it. Its position is reported under the
        // same id the spring uses, so the spring that takes over after the drop shares that state.
        if (dragged) {
            x = d.drag->left;
            track_velocity(window, ElementId("kc-dock-tab-x", key), x);
        } else {
            // Start and target are both the slot, so a new tab appears in place, while an existing
            // one glides when its slot changes.
            x = spring_to(window, ElementId("kc-dock-tab-x", key), slot_left, slot_left, kStiffness, kDamping);
        }
        // Grows a new tab from nothing to its full width. For a tab that is already open the
        // spring rests at 1.
        const float open = spring_to(window, ElementId("kc-dock-tab-open", key), 0, 1, kStiffness, kDamping);
        if (shown_active) active_place = std::make_pair(x, w);
        // The slot advances for a dragged tab too, which keeps a gap open where it would land.
        // Widths of 100 and 80 put the second slot at 100 + kDockTabGap.
        slot_left += w + kDockTabGap;

        const std::uint64_t id = tab.id;
        // The button lies inside the chip, whose own mouse-down handler activates the tab.
        // Stopping the press here keeps a click on the cross from first activating the tab it is
        // about to close.
        Div close = div()
                        .id(ElementId("kc-dock-close", key))
                        .w(u(20))
                        .h(u(20))
                        .rounded(u(999))
                        .flex()
                        .items_center()
                        .justify_center()
                        .flex_shrink_0()
                        .hover([c = ui::alpha_times(theme.color(16), 0.14f)](Style& st) { st.background = c; })
                        .on_mouse_down(MouseButton::Left,
                                       [](const MouseDownEvent&, Window& win, App&) { win.stop_propagation(); })
                        .on_click(cx.listener([id](Workspace& w, const ClickEvent&, Window& win, App&, Cx& c) {
                            win.stop_propagation();
                            close_dock_tab(w, c, id);
                        }))
                        .child(ui::icon("x", 11, theme.color(17)));
        // The row has the final width from the start and the chip around it clips, so the contents
        // do not shift while the tab opens.
        Div row = div()
                      .w(u(w))
                      .h_full()
                      .flex_row()
                      .items_center()
                      .gap(u(7))
                      .p_x(u(5))
                      .child(dock_tab_badge(tab.terminal(), status_colour(tab.status, theme), theme, s, key))
                      .child(div()
                                 .flex_1()
                                 .min_w(px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .font_family("Suisse Intl")
                                 .text_size(u(12))
                                 .font_weight(shown_active ? 500 : 400)
                                 .text_color(shown_active ? theme.color(16) : theme.color(17))
                                 .child(ui::identifier(tab.title)))
                      .child(std::move(close));
        Div chip = dragged ? raised_tab_surface(div(), 1.6f, s, theme) : div();
        // The opening spring can overshoot 1. The width may follow it for a small bounce, but
        // opacity is held between 0 and 1.
        chip.id(ElementId("kc-dock-tab", key))
            .absolute()
            .top(px(0))
            .left(u(x))
            .w(u(w * std::max(open, 0.0f)))
            .h(u(kTabHeight))
            .overflow_hidden()
            .opacity(std::min(std::max(open, 0.0f), 1.0f))
            .rounded(u(999))
            .cursor_pointer();
        if (!dragged && !shown_active)
            chip.hover([c = ui::alpha_times(theme.color(16), 0.06f)](Style& st) { st.background = c; });
        // Activation happens on press, not on release, so a tab is already active by the time a
        // drag of it begins. The drag start converts the grab point from pixels to design units,
        // the unit in which drag->left is later computed.
        chip.on_mouse_down(MouseButton::Left, cx.listener([id](Workspace& w, const MouseDownEvent&, Window&, App&, Cx& c) {
                activate_dock_tab(w, c, id);
            }))
            .on_mouse_up(MouseButton::Middle, cx.listener([id](Workspace& w, const MouseUpEvent&, Window&, App&, Cx& c) {
                close_dock_tab(w, c, id);
            }))
            .on_drag<DockTabDrag>([weak = cx.weak_entity(), id, s](Point grab, Window&, App&) {
                weak.update([&](Workspace& w, Cx& c) { begin_dock_tab_drag(w, c, id, grab.x / s); });
                return DockTabDrag{};
            });
        chip.child(std::move(row));
        if (dragged) dragged_chip = AnyElement(std::move(chip));
        else chips.push_back(AnyElement(std::move(chip)));
    }
    // The loop adds a gap after every tab, the last one included, so one gap is taken off: widths
    // of 100 and 80 give 180 plus a single gap.
    const float total = std::max(slot_left - kDockTabGap, 0.0f);
    const float strip_w = spring_to(window, ElementId("kc-dock-strip-w"), total, total, kStiffness, kDamping);
    // The new-tab button is positioned absolutely and adds nothing to the track's size, so room is
    // reserved for it. It starts 2 units after the strip and is 26 wide, which leaves 4 of the 32
    // units spare.
    track.w(u(strip_w + 32));
    track.on_drag_move<DockTabDrag>([weak = cx.weak_entity(), s](const DragMoveEvent<DockTabDrag>& e, Window&, App&) {
        weak.update([&](Workspace& w, Cx& c) {
            auto& tabs = dock_tabs(w);
            // Pointer pixels within the track become design units, and the grab offset is taken
            // off to get the tab's left edge. With s at 1.25, a pointer at 150 px and a grab of 30
            // give 120 - 30 = 90. Moves without a recorded drag are ignored.
            if (tabs.drag) drag_dock_tab_to(w, c, e.relative().x / s - tabs.drag->grab);
        });
    });
    track.on_drop<DockTabDrag>([weak = cx.weak_entity()](const DockTabDrag&, Window&, App&) {
        weak.update([](Workspace& w, Cx& c) { end_dock_tab_drag(w, c); });
    });
    if (active_place) {
        const bool active_dragged = d.drag && d.drag->tab == d.tabs[active].id;
        // While the active tab is dragged its chip already has the raised surface, so a separate
        // indicator would draw the pill twice. Its position and width are still reported, so the
        // indicator springs share the drag's state when they resume.
        if (active_dragged) {
            track_velocity(window, ElementId("kc-dock-ind-x"), active_place->first);
            track_velocity(window, ElementId("kc-dock-ind-w"), active_place->second);
        } else {
            const float ix = spring_to(window, ElementId("kc-dock-ind-x"), active_place->first, active_place->first,
                                       kStiffness, kDamping);
            const float iw = spring_to(window, ElementId("kc-dock-ind-w"), active_place->second, active_place->second,
                                       kStiffness, kDamping);
            track.child(raised_tab_surface(div(), 1.0f, s, theme)
                            .id("kc-dock-ind")
                            .absolute()
                            .top(px(0))
                            .left(u(ix))
                            .w(u(std::max(iw, 0.0f)))
                            .h(u(kTabHeight))
                            .rounded(u(999)));
        }
    }
    // The order of adding is the stacking order: the indicator lies behind the labels, closing
    // tabs behind open ones, and the dragged chip over both.
    for (auto& c : closing) track.child(std::move(c));
    for (auto& c : chips) track.child(std::move(c));
    if (dragged_chip) track.child(std::move(*dragged_chip));
    // Placed from the animated strip width, not the final one, so the button travels with the end
    // of the strip.
    track.child(div()
                    .absolute()
                    .top(px(0))
                    .left(u(strip_w + 2))
                    .h(u(kTabHeight))
                    .flex()
                    .items_center()
                    .child(round_button("kc-dock-new", "plus", theme)
                               .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Cx& c) {
                                   open_shell_tab(w, c);
                               }))));

    // The bar brings its own bottom margin only when collapsed, because otherwise the body follows
    // directly. The tab area may shrink to zero width and scroll sideways, so many tabs cannot
    // push the collapse button out of the bar.
    Div bar = div()
                  .m_l(u(10))
                  .m_r(u(10))
                  .m_t(u(10))
                  .m_b(u(d.collapsed ? 10 : 0))
                  .p(u(3))
                  .rounded(u(999))
                  .bg(Fill(LinearGradient{180, {GradientStop{0, hsla(0.6666667f, 0.0769231f, 0.0254902f, 1)},
                                                GradientStop{0.55f, theme.color(15)}}}))
                  .border_b(s)
                  .border_color(ui::alpha_times(theme.color(16), 0.07f))
                  .flex_row()
                  .items_center()
                  .gap(u(4))
                  .child(div()
                             .id("kc-dock-tabs")
                             .flex_1()
                             .min_w(px(0))
                             .h(u(kTabHeight))
                             .overflow_x_scroll()
                             .wheel_scrolls_sideways()
                             .child(std::move(track)))
                  .child(round_button("kc-dock-collapse", d.collapsed ? "chevron-up" : "chevron-down", theme)
                             .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Cx& c) {
                                 auto& tabs = dock_tabs(w);
                                 // Only the flag changes; the tabs and their contents stay in the
                                 // state. The notify call is what asks for a new render.
                                 tabs.collapsed = !tabs.collapsed;
                                 c.notify();
                             })));

    Div surface = ui::outlined_surface(theme).id("kc-dock").key_context("KelmoDock").w_full().flex_col().child(std::move(bar));
    // Any button released over the dock ends a drag, not the left one only.
    if (d.drag)
        for (const MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
            surface.on_mouse_up(b, cx.listener([](Workspace& w, const MouseUpEvent&, Window&, App&, Cx& c) {
                end_dock_tab_drag(w, c);
            }));
    // When collapsed, neither header nor body is built, so the terminal view is not part of the
    // element tree.
    if (!d.collapsed) {
        const DockTab& tab = d.tabs[active];
        Div header = div()
                         .m_l(u(10))
                         .m_r(u(10))
                         .p_x(u(10))
                         .h(u(26))
                         .rounded(u(8))
                         .bg(theme.color(15))
                         .flex_row()
                         .items_center()
                         .gap(u(8))
                         .child(div()
                                    .id("kc-dock-cmd")
                                    .flex_1()
                                    .min_w(px(0))
                                    .overflow_hidden()
                                    .whitespace_nowrap()
                                    .font_family("Consolas")
                                    .text_size(u(11))
                                    .text_color(ui::alpha_times(theme.color(16), 0.75f))
                                    .child(one_line(tab.command_line)))
                         .child(header_status(tab, window, theme));
        // The height is fixed, so the dock does not resize with the amount of output. The part
        // below the header takes what is left and scrolls or clips within it.
        Div body = div().w_full().h(u(250)).p_t(u(8)).flex_col().gap(u(6)).child(std::move(header));
        if (const auto* term = std::get_if<DockTerminalBody>(&tab.body)) {
            body.child(
                div().w_full().flex_1().min_h(px(0)).p_l(u(6)).p_r(u(6)).p_b(u(6)).child(AnyElement(term->view)));
        } else {
            // std::get throws if the body holds neither a terminal nor output, so a new kind of
            // body needs its own branch before this one.
            const auto& out = std::get<DockOutputBody>(tab.body);
            // Captured output is raw bytes and need not be valid UTF-8, so it is converted before
            // it is shown as text.
            std::string text = agent::lossy_utf8(out.output);
            // The placeholder waits until the command has stopped, since an empty buffer during a
            // run only means that nothing has arrived yet.
            if (text.empty() && tab.status.kind != DockTabStatus::Kind::Running) text = "(no output)";
            // The tab's id goes into both element ids, so scroll position and selection belong to
            // one tab and do not carry over when another becomes active.
            const std::string id = std::to_string(tab.id);
            body.child(div()
                           .id("kc-dock-out-" + id)
                           .flex_1()
                           .min_h(px(0))
                           .overflow_scroll()
                           .p_x(u(14))
                           .p_y(u(8))
                           .font_family("Consolas")
                           .text_size(u(11.5f))
                           .line_height(u(17))
                           .text_color(theme.color(16))
                           .child(ui::selectable_text("kc-dock-text-" + id, std::move(text),
                                                      ui::alpha_times(theme.color(22), 0.38f))));
        }
        surface.child(std::move(body));
    }
    return div()
        .id("kc-dock-root")
        .w_full()
        .flex_shrink_0()
        .p_l(rem(theme.radius_sm))
        .p_r(rem(theme.radius_sm))
        .p_b(rem(theme.radius_sm))
        .child(std::move(surface));
}

}  // namespace kelmo::app
