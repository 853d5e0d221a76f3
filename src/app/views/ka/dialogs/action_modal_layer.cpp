/*
 * Turns the workspace's action-dialog state into a scrim with a card on it. action_modal holds the
 * open dialog, and closing_action_modal the copy that is drawn while p runs back to 0.
 * render_action_modal fills the card from whichever of the two applies, and clicks go back to the
 * workspace through close_action_modal and submit_action_modal. Once the fade has ended, the kept
 * copy is dropped here.
 */
#include "app/views/ka/dialogs/action_modal_layer.h"

#include <chrono>

#include "app/views/ka/dialogs/action_modal_view.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/gui.h"
#include "gui/window.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Sizes are written in pixels at a 16 px root and turned into rem, so they scale with the root
// font size: zpx(8) is 0.5 rem.
DefiniteLength zpx(float px) { return rem(px / 16.f); }

}  // namespace

AnyElement render_action_modal_layer(Workspace& ws, Window& window, WorkspaceCx& cx) {
    auto& d = ws.action_dialogs;
    const bool open = d.action_modal.has_value();
    const float p = ui::tween_value(window, ElementId("ka-modal-p"), open ? 1.f : 0.f, open ? 1.f : 0.f,
                                    ui::ease_out_quick(std::chrono::milliseconds(145)));
    // The cut-off is 0.01, not 0, so a nearly finished fade ends at once. Resetting the copy here
    // is what makes later frames return the empty div.
    if (!open && p <= 0.01f) {
        d.closing_action_modal.reset();
        return div();
    }
    // A dialog dropped without its fade (a context switch, read-only) leaves no copy to draw.
    if (!open && !d.closing_action_modal) return div();
    // One of the two is set by now, since the early returns took the other cases. The dialog is
    // copied, so the drawing below doesn't depend on either optional staying filled.
    const ActionModal shown = open ? *d.action_modal : *d.closing_action_modal;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    ActionModalContent content = render_action_modal(ws, shown, window, cx);

    // The title names the object ("Scale checkout-7d9f"): one line, shortened in its middle.
    auto header = div().flex_col().gap(zpx(4)).min_w(px(0)).child(div()
                                                                       .id("ka-modal-title")
                                                                       .min_w(px(0))
                                                                       .truncate()
                                                                       .text_size(zpx(16))
                                                                       .font_weight(500)
                                                                       .line_height(zpx(21))
                                                                       .text_color(theme.color(5))
                                                                       .child(ui::identifier(content.title)));
    if (content.subtitle)
        header.child(div().id("ka-modal-subtitle").text_size(zpx(12.5f)).text_color(theme.color(7)).child(*content.subtitle));
    // The card fades in while rising: at p = 0.5 it is half opaque and zpx(4) below its resting
    // place. A 680 px viewport caps its width at 648 px, and the max with 0 keeps a viewport under
    // 32 px from giving a negative width. Its mouse-down handler stops the press there; without
    // that, a press inside the card would reach the scrim's handler and close the dialog.
    auto card = div()
                    .id("ka-modal-card")
                    .tab_scope()  // Tab stays among the dialog's own fields
                    .w(zpx(content.width))
                    // A popout window (680 wide, no minimum) or a high zoom can be
                    // narrower than the card: kept 16 px inside, its buttons stay on screen.
                    .max_w(px(std::max(0.f, window.viewport_size().width - 32)))
                    .opacity(p)
                    .m_t(zpx((1 - p) * 8))
                    .bg(theme.color(4))
                    .border(1)
                    .border_color(theme.color(8))
                    .rounded(rem(theme.radius))
                    .flex_col()
                    .gap(zpx(14))
                    .p(zpx(18))
                    .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                    .child(std::move(header));
    if (content.body) card.child(std::move(*content.body));
    if (content.footer) {
        auto row = div().flex_row().gap(zpx(8));
        // Cancel works while the dialog is busy too, unlike a press on the scrim.
        row.child(div().flex_1().child(
            ssh_button("ka-modal-cancel", content.cancel_label, "", SshButtonVariant::Secondary, true, theme)
                .w_full()
                .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                    w.close_action_modal(win, c);
                }))));
        // With Primary::None no second cell is added, and Cancel takes the whole row.
        if (content.primary != ActionModalContent::Primary::None) {
            const bool enabled = content.primary == ActionModalContent::Primary::Enabled && !content.busy;
            auto primary = ssh_button("ka-modal-primary", content.busy ? "Working\u2026" : content.primary_label, "",
                                      content.primary_variant, enabled, theme)
                               .w_full();
            // During the fade the button may still look enabled, but it gets no handler, so a
            // closing dialog can't be submitted.
            if (enabled && open)
                primary.on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                    w.submit_action_modal(win, c);
                }));
            row.child(div().flex_1().child(std::move(primary)));
        }
        card.child(std::move(row));
    }
    auto scrim = div()
                     .id("ka-modal")
                     .absolute()
                     .inset(px(0))
                     .occlude()
                     // Fading out, it is a picture only: a press right after the close reaches what lies beneath.
                     .inert(!open)
                     .bg(ui::alpha_times(theme.color(14), 0.36f * p))
                     .flex_row()
                     .items_start()
                     .justify_center()
                     .p_t(zpx(96))
                     .child(std::move(card));
    if (open)
        scrim.on_mouse_down(MouseButton::Left, cx.listener([](Workspace& w, const MouseDownEvent&, Window& win, App&,
                                                             WorkspaceCx& c) {
            // While busy, a press beside the card doesn't close the dialog, but it is still
            // stopped below so that nothing else handles it.
            if (!w.action_dialogs.dialog_busy) w.close_action_modal(win, c);
            win.stop_propagation();
        }));
    return scrim;
}

}  // namespace kelmo::app
