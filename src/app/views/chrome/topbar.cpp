// The top bar, which is also the main window's title bar.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <span>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

#include "app/views/chrome/caption_buttons.h"
#include "app/kit/chrome_style.h"
#include "app/ssh/ssh_workspace.h"
#include "app/views/chrome/mode_segment.h"
#include "app/views/chrome/profile_avatar.h"
#include "app/views/chrome/topbar_layout.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/charts.h"
#include "ui/chips.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

constexpr auto kChevron = ui::ease_out_quick(milliseconds(140));
constexpr auto kPillSlide = ui::ease_out_slide(milliseconds(190));

// A single tween value t, 0 for Kubernetes and 1 for SSH, drives both the place and the width of
// the highlight, so the two can never drift apart during the slide.
Div mode_pill(Workspace& ws, Window& window, WorkspaceCx& cx, const ui::KelmoTheme& theme, const TopbarLayout& l) {
    const float t = ui::tween_value(window, ElementId("mode-pill-x"), ws.ssh_mode ? 1.f : 0.f, ws.ssh_mode ? 1.f : 0.f,
                                    kPillSlide);
    const float kw = l.kube_segment, sw = l.ssh_segment;
    auto track = div()
                     .id("mode-pill")
                     .relative_pos()
                     .flex_row()
                     .items_center()
                     .h(zpx(30))
                     .p(zpx(2))
                     .rounded(ui::pill_radius())
                     .bg(theme.color(kSoftFill));
    // The left edge moves by the first segment's width while the width blends from one segment's
    // to the other's. With kw = 100 and sw = 60, t = 0 gives left 2 and width 100, t = 0.5 gives
    // 52 and 80, and t = 1 gives 102 and 60. The height of 26 is the track's 30 less its padding
    // of 2 on either side. It is added before the segments so that their labels stay on top.
    track.child(div()
                    .id("mode-pill-highlight")
                    .absolute()
                    .top(zpx(2))
                    .left(zpx(2 + t * kw))
                    .w(zpx(kw + t * (sw - kw)))
                    .h(zpx(26))
                    .rounded(ui::pill_radius())
                    .bg(theme.dark ? hsla(240.f / 360.f, 0.0545f, 0.2157f, 1) : theme.color(kRaised)));
    ModeSegmentContext mc{ws.ssh_mode, kw, sw, l.compact_pill, theme.color(kText), theme.color(kMuted)};
    // Position 0 is Kubernetes and 1 is SSH, the same order the highlight's t assumes. The
    // listener captures pos by value because it runs long after the loop has ended.
    for (std::uint8_t pos = 0; pos < 2; ++pos)
        track.child(mode_segment(pos, mc).on_click(
            cx.listener([pos](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                w.set_ssh_mode(c, pos == 1);
            })));
    return div().flex_shrink_0().child(std::move(track));
}

// The picker pill shared by the context and namespace buttons.
Div picker_button(ElementId id, bool open, const ui::KelmoTheme& theme) {
    const Hsla pressed = pressed_color(theme);
    // While the menu is open the resting fill is already the hover fill, so hovering changes
    // nothing then; only the pressed colour still shows. Callers add their own padding, gap and
    // children to the returned pill.
    return div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .h(zpx(30))
        .rounded(ui::pill_radius())
        .bg(theme.color(open ? kStrongFill : kSoftFill))
        .cursor_pointer()
        .hover([bg = theme.color(kStrongFill)](Style& s) { s.background = bg; })
        .active([pressed](Style& s) { s.background = pressed; })
        .relative_pos()
        .child(ui::pointer_glow(pressed, 15));
}

Hsla status_color(const Workspace& ws, const ui::KelmoTheme& theme) {
    // The order of these tests is the priority. Activity comes first, so a retry after a failed
    // load shows the accent colour instead of the old error; an error in turn outranks demo data,
    // and success is what remains.
    if (ws.loading || ws.refresh_in_flight) return theme.color(kAccent);
    if (ws.snapshot_error) return theme.color(kDanger);
    if (ws.snapshot.summary.demo) return theme.color(kAccent);
    return theme.color(kSuccess);
}

std::string context_picker_label(const Workspace& ws) {
    // Used both to draw the label and to measure it in render_topbar, so the layout reserves room
    // for the very text that is shown. One mesh context or none gives the current context's label;
    // from two on the scope's label takes over.
    return ws.mesh_contexts.size() < 2 ? ws.context_label(ws.current_context_name()) : ws.scope_label();
}

// A label's width as drawn at 12.5 px, in layout px.
float label_width(App& app, std::string_view label, int weight, float zoom) {
    TextRun run;
    run.len = label.size();
    run.font = Font{"Suisse Intl", weight, false};
    // Measures at the zoomed font size, then divides the zoom out again, because text need not
    // scale exactly with its size. At zoom 1.5 the text is measured at 18.75 px; a result of 151
    // px becomes 100.67 and is rounded up to 101, so the label is not cut off by a fraction. The
    // family and weight must match what is drawn, or the width is wrong.
    return std::ceil(app.text_system().measure_width(label, 12.5f * zoom, std::span<const TextRun>(&run, 1)) / zoom);
}

// Shared by the button and by the width calculation in render_topbar, so a new wording changes
// both.
constexpr std::string_view kRestartLabel = "Restart to update";

Div context_picker(Workspace& ws, Window& window, WorkspaceCx& cx, const ui::KelmoTheme& theme,
                   const TopbarLayout& l) {
    const bool open = ws.open_popover == OpenPopover::Context;
    // The chevron's 0 to 1 is drawn below as a half turn, so it points up while the menu is open.
    const float chev = ui::tween_value(window, ElementId("ctx-chev"), open ? 1.f : 0.f, open ? 1.f : 0.f, kChevron);
    // The ring matches the button's own fill, the stronger one while the menu
    // is open, so the overlapping icons stay cut out of what is behind them.
    const Hsla picker_bg = theme.color(open ? kStrongFill : kSoftFill);
    // The relative box is the anchor for the status dot, which hangs 2.5 px over the badges' lower
    // right corner. The dot's border width is multiplied by rem_size / 16 by hand to follow the
    // zoom: at a rem of 20 px it is 1.5 * 1.25 = 1.875 px.
    auto badge = div()
                     .relative_pos()
                     .flex_shrink_0()
                     .child(ws.render_context_badges(window, cx, 19, picker_bg))
                     .child(div()
                                .absolute()
                                .right(zpx(-2.5f))
                                .bottom(zpx(-2.5f))
                                .size(zpx(8.5f))
                                .rounded(ui::pill_radius())
                                .border(1.5f * window.rem_size() / 16.f)
                                .border_color(open ? theme.color(kStrongFill) : theme.color(kBackground))
                                .bg(status_color(ws, theme)));
    const std::string label = context_picker_label(ws);
    // The label may shrink to the minimum that topbar_layout chose and is cut with an ellipsis
    // beyond 170, so a long context name cannot push the other controls away.
    auto button = picker_button("ctx-picker-btn", open, theme)
                      .min_w(zpx(92))
                      .gap(zpx(7))
                      .p_l(zpx(6))
                      .p_r(zpx(11))
                      .child(std::move(badge))
                      .child(div()
                                 .id("ctx-picker-label")
                                 .min_w(zpx(l.context_label_min))
                                 .max_w(zpx(170))
                                 .truncate()
                                 .font_weight(500)
                                 .text_size(zpx(12.5f))
                                 .text_color(theme.color(kText))
                                 .child(ui::identifier(label)));
    gui::App& app = cx;
    // render_topbar asks the same question to fill context_locked, which tells the layout about
    // the lock. If the condition changes here it has to change there too, or the layout plans for
    // a different button.
    if (ws.is_read_only(app, ws.current_context_name()))
        button.child(ui::icon("lock", 11.5f, theme.color(kMuted)));
    button.child(ui::icon("chevron-down", 12, theme.color(kMuted)).rotate(chev * 180.f));
    return std::move(button).on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
        w.toggle_popover(c, OpenPopover::Context);
    }));
}

Div namespace_picker(Workspace& ws, Window& window, WorkspaceCx& cx, const ui::KelmoTheme& theme,
                     const TopbarLayout& l) {
    const bool open = ws.open_popover == OpenPopover::Namespace;
    const float chev = ui::tween_value(window, ElementId("ns-chev"), open ? 1.f : 0.f, open ? 1.f : 0.f, kChevron);
    auto button = picker_button("ns-picker-btn", open, theme).gap(zpx(6)).p_x(zpx(11));
    // The minimum width belongs to the labelled form only. Without the label the button shrinks to
    // the folder icon and the chevron, and a minimum of 78 would leave it mostly empty.
    if (l.namespace_label) button.min_w(zpx(78));
    button.child(ui::icon("folder", 12.5f, theme.color(kMuted)));
    // No selection means all namespaces, which is written as ordinary text; a chosen name goes
    // through ui::identifier like the context's name.
    if (l.namespace_label)
        button.child(div()
                         .id("ns-picker-label")
                         .min_w(px(0))
                         .max_w(zpx(140))
                         .truncate()
                         .text_size(zpx(12.5f))
                         .text_color(theme.color(kText))
                         .child(ws.namespace_selection ? ui::identifier(*ws.namespace_selection)
                                                       : gui::text("All Namespaces")));
    button.child(ui::icon("chevron-down", 12, theme.color(kMuted)).rotate(chev * 180.f));
    return std::move(button).on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
        w.toggle_popover(c, OpenPopover::Namespace);
    }));
}

// What opens the palette now, as the chip writes it ("Ctrl K"): the user's key once
// rebound, none once unbound, like the profile menu's hints.
std::optional<std::string> palette_chip_text(const Workspace& ws) {
    // The hint is looked up for the current mode, so the chip can differ between Kubernetes and
    // SSH. A label with several modifiers loses each joining plus: "Ctrl+Shift+K" becomes "Ctrl
    // Shift K".
    auto label = shortcut_hint(ws.settings.keybindings, "palette", ws.ssh_mode);
    if (!label) return std::nullopt;
    // "Ctrl+K" -> "Ctrl K"; a trailing "+" is the key itself ("Ctrl +").
    for (std::size_t i = 0; i + 1 < label->size(); ++i)
        if ((*label)[i] == '+') (*label)[i] = ' ';
    return label;
}

Div palette_trigger(Workspace& ws, WorkspaceCx& cx, const ui::KelmoTheme& theme, const TopbarLayout& l) {
    const Hsla pressed = pressed_color(theme);
    auto trigger = div()
                       .id("cmd-palette-trigger")
                       .occlude()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .gap(zpx(8))
                       .h(zpx(30))
                       .p_x(zpx(12))
                       .rounded(ui::pill_radius())
                       .bg(theme.color(kSurface))
                       .cursor_pointer()
                       .hover([bg = theme.color(kStrongFill)](Style& s) { s.background = bg; })
                       .active([pressed](Style& s) { s.background = pressed; })
                       .relative_pos()
                       .child(ui::pointer_glow(pressed, 15));
    // With its label the trigger wants 280 but may shrink to 92. It is the part of the bar that
    // gives way, as the left and right groups are both set not to shrink. Without the label it is
    // only an icon and keeps its size.
    if (l.palette_label) trigger.w(zpx(280)).min_w(zpx(92)).flex_shrink(40);
    else trigger.flex_shrink_0().justify_center();
    auto lead = div().min_w(px(0)).flex_row().items_center().gap(zpx(7)).child(
        ui::icon("search", 13, theme.color(kMuted)));
    if (l.palette_label)
        lead.child(div()
                       .min_w(px(0))
                       .truncate()
                       .text_size(zpx(12.5f))
                       .text_color(theme.color(kMuted))
                       .child(ws.ssh_mode ? "Connect to host or run action\u2026"
                                          : "Jump to cluster, pod, or action\u2026"));
    trigger.child(std::move(lead));
    // The chip is looked up only when the label is shown. An unbound shortcut just drops the chip;
    // the trigger still opens the palette by click.
    if (auto chip = l.palette_label ? palette_chip_text(ws) : std::nullopt)
        trigger.child(div().id("cmd-palette-key").flex_shrink_0().child(ui::key_hint(std::move(*chip), theme)));
    return std::move(trigger).on_click(
        cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) { w.open_palette(win, c); }));
}

}  // namespace

Hsla pressed_color(const ui::KelmoTheme& theme) {
    // A thin layer of the text colour, so it contrasts with the surface in both themes; the dark
    // theme takes a little more. The function has external linkage, and the helpers above call it
    // before this definition, so its declaration must come from an included header.
    return ui::alpha_times(theme.color(kText), theme.dark ? 0.17f : 0.12f);
}

// Works in three steps: it collects the widths and flags that matter into TopbarInputs, lets
// topbar_layout decide what fits, and then builds the left group, the palette trigger and the
// right group from that result. The layout has to be ready before any element is built, because
// the helpers read their sizes and their compact forms from it.
AnyElement Workspace::render_topbar(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const SshWorkspace& ssh = ssh_workspace.read();
    TopbarInputs in;
    in.viewport_width = window.viewport_size().width;
    // A rem of 16 px is zoom 1, so 20 px is 1.25. The viewport width is passed on as it is, with
    // the zoom beside it.
    in.zoom = window.rem_size() / 16.f;
    in.ssh_mode = ssh_mode;
    in.kube_only = kube_only;
    in.has_account = ssh_account_loaded(ssh);
    // SSH mode draws no context picker, so its label is not measured and both fields keep their
    // defaults.
    if (!ssh_mode) {
        gui::App& app = cx;
        in.context_label = label_width(app, context_picker_label(*this), 500, in.zoom);
        in.context_locked = is_read_only(app, current_context_name());
    }
    const bool update_ready = std::holds_alternative<UpdateStatus::Ready>(updater.status.value);
    // Its paddings, icon, gap, margin and the gap before the profile button.
    if (update_ready) in.right_extra = 22 + 13 + 5 + 4 + 4 + label_width(cx, kRestartLabel, 600, in.zoom);
    const TopbarLayout l = topbar_layout(in);

    // The left side does not shrink while the palette trigger can: it is held
    // to what the trigger leaves at its least, and its pickers give way inside.
    auto left = div()
                    .id("topbar-left")
                    .occlude()
                    .flex_row()
                    .items_center()
                    .gap(zpx(8))
                    .flex_shrink_0()
                    .min_w(zpx(l.left_min))
                    .max_w(zpx(l.left_max));
    // In this state the sidebar button is left out, and the padding keeps the next item away from
    // the edge in its place.
    if (l.no_account_ssh) {
        left.p_l(zpx(12));
    } else {
        left.child(ui::icon_button("toggle-sidebar-btn", "layout-sidebar", theme)
                       .flex_shrink_0()
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           // The field is written directly instead of through a Workspace method,
                           // so the notify after it is what gets the change drawn.
                           w.sidebar_visible = !w.sidebar_visible;
                           c.notify();
                       })));
    }
    if (l.show_brand) {
        // Both forms sit in the same clickable box, so the way home stays available when the
        // layout has room only for the symbol.
        auto mark = l.show_wordmark ? ui::brand_mark(25.7f, theme) : ui::brand_symbol(26.985f, theme);
        left.child(div()
                       .id("brand-home")
                       .flex_shrink_0()
                       .flex_row()
                       .items_center()
                       .p_x(zpx(4))
                       .cursor_pointer()
                       .child(div().p_r(zpx(2)).child(std::move(mark)))
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           w.go_home(c);
                       })));
    }
    if (l.show_pill) left.child(mode_pill(*this, window, cx, theme, l));
    if (ssh_mode) {
        // The switcher is optional: when it is not set, SSH mode shows nothing in the place where
        // Kubernetes mode has its two pickers.
        if (vault_switcher) left.child(vault_switcher(*this, window, cx));
    } else {
        left.child(context_picker(*this, window, cx, theme, l));
        left.child(namespace_picker(*this, window, cx, theme, l));
    }

    // The gap of 4 is the one counted in right_extra as the space before the profile button.
    auto right = div().id("topbar-right").h_full().flex_row().items_center().gap(zpx(4)).flex_shrink_0();
    if (update_ready) {
        right.child(div()
                        .id("restart-to-update")
                        .occlude()
                        .flex_row()
                        .items_center()
                        .gap(zpx(5))
                        .h(zpx(28))
                        .p_x(zpx(11))
                        .m_r(zpx(4))
                        .rounded(ui::pill_radius())
                        .bg(theme.color(kAccent))
                        .text_color(white())
                        .text_size(zpx(12.5f))
                        .font_weight(600)
                        .cursor_pointer()
                        .hover([](Style& s) { s.opacity = 0.86f; })
                        .child(ui::icon("download", 13, white()))
                        .child(std::string(kRestartLabel))
                        .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App& app, WorkspaceCx& c) {
                            w.click_restart_to_update(app, c);
                        })));
    }
    const bool profile_open = open_popover == OpenPopover::Profile;
    auto profile = div()
                       .id("profile-btn")
                       .occlude()
                       .size(zpx(32))
                       .flex_shrink_0()
                       .flex()
                       .items_center()
                       .justify_center()
                       .rounded(ui::pill_radius())
                       .cursor_pointer()
                       .child(profile_avatar(ssh, 26, theme))
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           w.toggle_popover(c, OpenPopover::Profile);
                       }));
    // An open menu is marked by a ring and a closed one answers to hover, never both. The ring's
    // width is scaled by the zoom by hand, like the border of the status dot.
    if (profile_open)
        profile.border(2.f * window.rem_size() / 16.f).border_color(hsla(208.38f / 360.f, 0.8132f, 0.6431f, 1));
    else
        profile.hover([bg = theme.color(kSoftFill)](Style& s) { s.background = bg; });
    right.child(std::move(profile));
    // Added last so that the caption buttons end up at the far right of the bar. Only a main
    // window without a popout target draws them here.
    if (main && !popout_target) right.child(render_caption_buttons(window, theme));

    // The drag area comes first and is absolute, so it fills the whole bar behind the other
    // children without taking part in the row. The left group, the palette trigger, the restart
    // button and the profile button are marked with occlude so that the mouse reaches them and not
    // the drag area; a new control in the bar needs the same. The empty space between them still
    // moves the window.
    return div()
        .id("topbar")
        .relative_pos()
        .flex_row()
        .items_center()
        .justify_between()
        .w_full()
        .h(zpx(46))
        .flex_shrink_0()
        .p_l(px(12))
        .gap(zpx(10))
        .bg(theme.color(kBackground))
        .child(div().id("topbar-titlebar").absolute().inset(px(0)).window_control(WindowControl::Drag))
        .child(std::move(left))
        .child(palette_trigger(*this, cx, theme, l))
        .child(std::move(right));
}

}  // namespace kelmo::app
