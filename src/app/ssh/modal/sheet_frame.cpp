// The modal sheet frame: a dimmed backdrop and the card with header, body and
// footer; Enter and Escape route to the workspace.
#include <algorithm>

#include "app/workspace/sheet_actions.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/ssh_button.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/identifier.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Must equal the id render_sheet_slot passes for a session question, because render_sheet
// recognises such a question by this id alone.
constexpr std::string_view kSessionSheetId = "ssh-session-sheet";

// The minimum width of 0 lets the title shrink below its text width, which truncation in a flex
// layout needs.
Div sheet_header(const SheetSpec& spec, const ui::KelmoTheme& theme) {
    // Titles name what the sheet acts on ("Delete checkout-7d9f-abcde?"): one line, shortened in the middle.
    Div header = div().flex_col().gap(rem(0.25f)).min_w(px(0)).child(div()
                                                                          .min_w(px(0))
                                                                          .truncate()
                                                                          .text_size(rem(1))
                                                                          .line_height(rem(1.3125f))
                                                                          .font_weight(500)
                                                                          .text_color(theme.text)
                                                                          .child(ui::identifier(spec.title)));
    if (spec.subtitle) header.child(div().text_size(rem(0.78125f)).text_color(theme.text_faint).child(*spec.subtitle));
    return header;
}

}  // namespace

// Draws one frame of a sheet. Progress runs from 0 (hidden) to 1 (fully shown) and drives the
// shade, the card's opacity and its offset. A sheet fading out comes with interactive false, and
// clearance is the space in pixels to keep free at the bottom.
AnyElement SshWorkspace::render_sheet(SheetSpec spec, const std::string& id, float progress, bool interactive,
                                      Context<SshWorkspace>& cx, float clearance) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const bool session = id == kSessionSheetId;
    Hsla shade = theme.console_bg;
    // At full progress the shade has 36% of the theme colour's own alpha; with an opaque colour,
    // progress 0.5 gives 0.18.
    shade.a = std::clamp(progress * 0.36f * shade.a, 0.0f, 1.0f);

    // The card stands 110 px below the top. In a window too short for it that
    // space gives way first (down to 8 px), so the card's buttons stay above
    // the bottom `clearance`, where the toasts are.
    Div backdrop = div()
                       .id(id)
                       .absolute()
                       .inset(px(0))
                       .occlude()
                       .bg(shade)
                       .flex_col()
                       .items_center()
                       .p_b(rem(clearance / 16))
                       .child(div().h(rem(6.875f)).min_h(rem(0.5f)));
    // A closing sheet gets no backdrop handler, so a click during the fade does not close it a
    // second time.
    if (interactive) {
        backdrop.on_mouse_down(MouseButton::Left,
                               cx.listener([session](SshWorkspace& ws, const MouseDownEvent&, Window& window, App&,
                                                     Context<SshWorkspace>& c) {
                                   // A session question stays open when the backdrop is clicked;
                                   // the click is swallowed either way.
                                   if (!session) ws.close_sheet(window, c);
                                   window.stop_propagation();
                               }));
    }

    // The card stops its own mouse events, since a press that reached the backdrop would close the
    // sheet. It does not shrink, which leaves the spacer above it to give way in a short window.
    // The top margin falls from 0.5 rem to 0 as progress reaches 1, so the card slides up into
    // place. Widths are given in pixels at 16 to the rem: 400 becomes 25 rem.
    Div card = div()
                   .id(id + "-card")
                   .w(rem(spec.width / 16))
                   .max_w(relative(1))
                   .flex_shrink_0()
                   .opacity(progress)
                   .m_t(rem((1 - progress) * 0.5f))
                   .bg(theme.surface_alt)
                   .border(1)
                   .border_color(theme.border)
                   .rounded(rem(theme.radius))
                   .p(rem(1.125f))
                   .flex_col()
                   .gap(rem(0.875f))
                   .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                   .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); });
    if (interactive) {
        // open_sheet focuses this same handle when a sheet has no first input. The key context has
        // to match the one in sheet_key_bindings, or Enter and Escape would not reach the two
        // actions below.
        card.track_focus(sheet_focus)
            .tab_scope()
            .key_context(std::string(ssh_sheet::kKeyContext))
            .on_action<ssh_sheet::SheetConfirm>(cx.listener(
                [](SshWorkspace& ws, const ssh_sheet::SheetConfirm&, Window& window, App&, Context<SshWorkspace>& c) {
                    // A session question takes Enter first; only when it reports false does the
                    // key submit the workspace's sheet.
                    if (!ws.confirm_session_prompt(window, c)) ws.submit_sheet(window, c);
                }))
            .on_action<ssh_sheet::SheetCancel>(cx.listener(
                [](SshWorkspace& ws, const ssh_sheet::SheetCancel&, Window& window, App&, Context<SshWorkspace>& c) {
                    // Escape follows the same order: the session question first, then the sheet.
                    if (!ws.cancel_session_prompt(window, c)) ws.close_sheet(window, c);
                }));
    }
    if (!spec.title.empty()) card.child(sheet_header(spec, theme));
    if (spec.body) card.child(std::move(*spec.body));
    // A session question gets no footer here, whatever its spec says.
    if (spec.footer && !session) {
        Div footer = div().flex_row().gap(rem(0.5f));
        footer.child(ssh_button(id + "-cancel", spec.cancel_label, "", SshButtonVariant::Secondary, true, theme)
                         .flex_1()
                         .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& window, App&,
                                                  Context<SshWorkspace>& c) { ws.close_sheet(window, c); })));
        // With an absent primary the cancel button fills the footer alone, as both buttons share
        // the width by flex_1.
        if (spec.primary_state != PrimaryState::Absent) {
            // A busy sheet still draws its primary button, but disabled and without a click
            // handler, so a second click cannot submit again.
            const bool enabled = spec.primary_state == PrimaryState::Enabled && !spec.busy;
            Div primary = ssh_button(id + "-primary", spec.primary_label, "", spec.primary_variant, enabled, theme).flex_1();
            if (enabled) {
                primary.on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& window, App&,
                                                Context<SshWorkspace>& c) { ws.submit_sheet(window, c); }));
            }
            footer.child(std::move(primary));
        }
        card.child(std::move(footer));
    }
    // The card is added after the spacer, which places it below that gap in the column.
    backdrop.child(std::move(card));
    return backdrop;
}

}  // namespace kelmo::app
