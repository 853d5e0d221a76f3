/*
 * Keeps one confirmation slot per workspace and draws it as a modal card. Raising fills the slot
 * with a form and two callbacks: one turns the form into text at each render, the other runs when
 * the user confirms. Cancelling and accepting both check the busy flag first, so while it is set
 * the card can be neither dismissed nor confirmed again. The plugin callbacks here are one such
 * pair.
 */
#include "app/dock/dock_confirm.h"

#include <algorithm>
#include <memory>

#include "app/dock/plugin_runs.h"
#include "app/kit/widgets/ssh_button.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Sizes are written in pixels at a 16 px rem and scale with it: u(24) is 1.5 rem.
DefiniteLength u(float px_at_16) { return rem(px_at_16 / 16); }

}  // namespace

// Made on first use. Closing the card resets only `pending` and leaves the object in place, so the
// serial goes on counting from one card to the next.
DockConfirmState& dock_confirm(Workspace& ws) {
    if (!ws.dock.confirm) ws.dock.confirm = std::make_shared<DockConfirmState>();
    return *ws.dock.confirm;
}

void raise_dock_confirm(Workspace& ws, Context<Workspace>& cx, DockConfirm confirm, DockConfirmSays says,
                        DockConfirmAccept accept) {
    DockConfirmState& s = dock_confirm(ws);
    // Form and callbacks are replaced together: the plugin callbacks read the form with std::get,
    // which throws when the variant holds another form.
    s.pending = std::move(confirm);
    s.says = std::move(says);
    s.accept = std::move(accept);
    s.busy = false;
    // The serial is part of the tween's element id, so a card that replaces another fades in from
    // 0 instead of taking over the finished entrance.
    ++s.serial;
    ws.open_popover = OpenPopover::None;
    ws.dock.open_logs_menu = LogsMenu::None;
    cx.notify();
}

namespace {

DockConfirmText plugin_card_text(Workspace&, const DockConfirm& pending) {
    const auto& run = std::get<PluginRunConfirm>(pending);
    DockConfirmText out;
    out.title = plugin_confirm_title(run.plugin);
    out.command = plugin_confirm_command(run.plugin, run.context);
    out.label = "Run";
    out.variant = run.plugin.dangerous ? SshButtonVariant::Danger : SshButtonVariant::Primary;
    return out;
}

void accept_plugin_run(Workspace& ws, Context<Workspace>& cx, const DockConfirm& form) {
    // A copy of its own, so the run stays valid once the slot is emptied below, whatever `form`
    // refers to.
    const PluginRunConfirm run = std::get<PluginRunConfirm>(form);
    // Emptied before the read-only test and the launch, so the card is gone whether the run is
    // refused with a toast or started.
    dock_confirm(ws).pending.reset();
    cx.notify();
    // Tested against the context stored in the form, which is also what the launch receives, and
    // not against whatever is selected by now.
    if (run.plugin.dangerous && plugin_context_read_only(ws, cx, run.context.context)) {
        ws.show_error_toast(cx, run.plugin.label() + " is off in read-only mode");
        return;
    }
    launch_plugin(ws, cx, run.plugin, run.context);
}

}  // namespace

void raise_plugin_confirm(Workspace& ws, Context<Workspace>& cx, Plugin plugin, PluginContext context) {
    raise_dock_confirm(ws, cx, PluginRunConfirm{std::move(plugin), std::move(context)}, plugin_card_text,
                       accept_plugin_run);
}

void cancel_dock_confirm(Workspace& ws, Context<Workspace>& cx) {
    DockConfirmState& s = dock_confirm(ws);
    // A running rollback or uninstall keeps its card until it ends: its end
    // empties the slot, so a confirmation raised meanwhile would be lost, and
    // the helm program cannot be stopped halfway anyway.
    if (s.busy) return;
    s.pending.reset();
    cx.notify();
}

void accept_dock_confirm(Workspace& ws, Context<Workspace>& cx) {
    DockConfirmState& s = dock_confirm(ws);
    // Does nothing without a card, while busy or without a handler, so a caller need not test for
    // these first.
    if (!s.pending || s.busy || !s.accept) return;
    // Copies: the handler may close or replace the card.
    const DockConfirmAccept accept = s.accept;
    const DockConfirm form = *s.pending;
    accept(ws, cx, form);
}

std::string plugin_confirm_title(const Plugin& plugin) { return "Run " + plugin.label() + "?"; }

std::string plugin_confirm_command(const Plugin& plugin, const PluginContext& context) {
    // The line of the very command that Run starts: program and arguments expanded alike.
    return expand_plugin_command(plugin, context).line;
}

std::optional<AnyElement> render_dock_confirm(Workspace& ws, Window& window, Context<Workspace>& cx) {
    DockConfirmState& s = dock_confirm(ws);
    if (!s.pending) return std::nullopt;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // Runs from 0 to 1 in 145 ms and drives the whole entrance. At t = 0.5 the card is half opaque
    // with a top margin of 4 units, and the backdrop's alpha factor is 0.18.
    const float t = tween_value(window, ElementId("kc-confirm-in", static_cast<std::int64_t>(s.serial)), 0, 1,
                                TweenSpec{std::chrono::milliseconds(145), 0.23f, 1.0f, 0.32f, 1.0f});
    const DockConfirmText content = s.says ? s.says(ws, *s.pending) : DockConfirmText{};
    const bool can_cancel = !s.busy;
    // Confirming also needs a runnable text, while Cancel depends on busy alone, so a form that
    // cannot run can still be dismissed.
    const bool can_confirm = content.runnable && !s.busy;

    Div cancel = ssh_button("kc-confirm-cancel", "Cancel", "", SshButtonVariant::Secondary, can_cancel, theme);
    // A disabled button gets no click handler at all; the state functions repeat the busy test for
    // callers that do not come through the buttons.
    if (can_cancel)
        cancel.on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
            cancel_dock_confirm(w, c);
        }));
    Div ok = ssh_button("kc-confirm-ok", content.label, "", content.variant, can_confirm, theme);
    // The spinner is dark on the Warning variant and white on the others, to stand out from the
    // button's fill.
    if (s.busy)
        ok.child(ui::spinner(12, content.variant == SshButtonVariant::Warning ? rgb(0x111111) : hsla(0, 0, 1, 1),
                             window));
    if (can_confirm)
        ok.on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
            accept_dock_confirm(w, c);
        }));

    Div heading = div().flex_col().gap(u(4)).child(div()
                                                       .id("kc-confirm-title")
                                                       .text_size(u(16))
                                                       .font_weight(500)
                                                       .line_height(u(21))
                                                       .text_color(theme.color(5))
                                                       .child(content.title));
    if (!content.detail.empty())
        heading.child(div().id("kc-confirm-detail").text_size(u(12.5f)).text_color(theme.color(7)).child(content.detail));
    // The card stops presses and clicks from travelling on to the layer around it, whose press
    // handler cancels. Without that, pressing inside the card would dismiss it.
    Div card = div()
                   .id("kc-confirm-card")
                   .w(u(440))
                   .opacity(t)
                   .m_t(u((1 - t) * 8))
                   .bg(theme.color(4))
                   .border(1)
                   .border_color(theme.color(8))
                   .rounded(rem(theme.radius))
                   .p(u(18))
                   .flex_col()
                   .gap(u(14))
                   .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                   .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); })
                   .child(std::move(heading));
    if (content.command)
        card.child(div()
                       .id("kc-confirm-command")
                       .font_family("Consolas")
                       .text_size(u(11.5f))
                       .line_height(u(16))
                       .text_color(theme.color(16))
                       .bg(theme.color(15))
                       .p_y(u(8))
                       .p_x(u(10))
                       .rounded(u(8))
                       .child(*content.command));
    card.child(div().flex_row().gap(u(8)).child(std::move(cancel)).child(std::move(ok)));

    // The layer fills its parent and occludes what lies beneath. A left press outside the card
    // counts as Cancel, so it too is ignored while busy.
    return AnyElement(div()
                          .id("kc-confirm-layer")
                          .absolute()
                          .inset(px(0))
                          .occlude()
                          .bg(ui::alpha_times(theme.color(14), std::min(0.36f * t, 1.0f)))
                          .flex_row()
                          .justify_center()
                          .items_start()
                          .p_t(u(140))
                          .on_mouse_down(MouseButton::Left, cx.listener([](Workspace& w, const MouseDownEvent&, Window& win,
                                                                           App&, Context<Workspace>& c) {
                              win.stop_propagation();
                              cancel_dock_confirm(w, c);
                          }))
                          .child(std::move(card)));
}

}  // namespace kelmo::app
