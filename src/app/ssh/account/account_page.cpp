// The account page's frame, the recovery kit and the unlock form.
#include <functional>
#include <memory>

#include "app/ssh/account/account_checks.h"
#include "app/ssh/account/account_views.h"
#include "app/kit/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/img.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// A check message shows once the input holds text or a submit was tried.
std::optional<std::string> shown(const SshWorkspace& ws, const AccountState& a, SshField f, FieldMessage message) {
    // Text of spaces alone counts as empty here, so an untouched or blank field stays quiet until
    // a submit sets show_validation. Typing a single letter is enough to let the message through.
    if (!a.show_validation && core::trim_whitespace(ws.field_text(f)).empty()) return std::nullopt;
    return message;
}

// Reads the optional without testing it, so the caller must know that recovery_kit holds a value;
// render_account_page checks it just before the call. The kit is only read while the elements are
// built, and the click handlers capture nothing from it.
AnyElement kit_view(AccountState& a, SshCx& cx, const ui::KelmoTheme& theme) {
    const RecoveryKit& kit = *a.recovery_kit;
    // Both looks share one id and get the same handler below, so the kit can be copied again after
    // the button says "Copied".
    Div copy = a.kit_copied ? ssh_button("kit-copy", "Copied", "check", SshButtonVariant::Positive, true, theme)
                            : ssh_button("kit-copy", "Copy", "copy", SshButtonVariant::Secondary, true, theme);
    copy.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) { copy_recovery_kit(w, c); }));
    Div done = ssh_button("kit-done", "I've stored it", "", SshButtonVariant::Primary, true, theme);
    // The page returns to this view on each render for as long as recovery_kit holds a value and
    // account_finishing is not set, so "Save your recovery kit" stays up until the kit is cleared.
    done.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) { dismiss_recovery_kit(w, c); }));
    return AnyElement(
        ui::inset_surface(theme)
            .id("ssh-kit")
            .flex_col()
            .gap(rem(0.875f))
            .w_full()
            .p(rem(1.125f))
            .child(div()
                       .flex_row()
                       .items_center()
                       .gap(rem(0.75f))
                       .child(div()
                                  .flex_row()
                                  .items_center()
                                  .justify_center()
                                  .flex_shrink_0()
                                  .w(rem(2.5f))
                                  .h(rem(2.5f))
                                  .rounded_full()
                                  .bg(rgb(0xf5a524))
                                  .child(ui::icon("key", 20, rgb(0x111111))))
                       .child(div()
                                  .flex_col()
                                  .min_w(px(0))
                                  .child(div().text_size(rem(1.125f)).font_weight(500).text_color(theme.text).child("Save your recovery kit"))
                                  .child(div().text_size(rem(0.78125f)).text_color(theme.text_muted).child(
                                      "It's the only way back in if you forget your master password."))))
            .child(div()
                       .id("kit-block")
                       .flex_col()
                       .gap(rem(0.375f))
                       .p(rem(0.75f))
                       .rounded(rem(0.5f))
                       .bg(theme.surface_raised)
                       .child(div().text_size(rem(0.75f)).text_color(theme.text_muted).child(kit.email))
                       .child(div().font_family("Consolas").text_size(rem(0.8125f)).text_color(theme.text).child(kit.recovery_key)))
            .child(div()
                       .flex_row()
                       .items_center()
                       .gap(rem(0.5f))
                       .child(ui::icon("alert-triangle", 13, theme.warning))
                       .child(div().text_size(rem(0.75f)).text_color(theme.text_muted).child(
                           "Store it offline. Kelmo can't reset your password or read your vault.")))
            .child(div().flex_row().gap(rem(0.5f)).justify_end().child(std::move(copy)).child(std::move(done))));
}

// The caller runs the check on the field's current text at each render and passes the result in;
// shown() then decides whether the user sees it yet.
Div unlock_input(SshWorkspace& ws, const AccountState& a, Window& window, SshField f, std::string_view icon,
                 FieldMessage message, const ui::KelmoTheme& theme) {
    return text_input_field(ws.input(f), icon, shown(ws, a, f, std::move(message)), ws.field_is_focused(f, window), theme);
}

// Gives only the look. The caller adds the click handler, and the id has to differ between links
// on the same page.
Div text_link(const char* id, std::string label, const ui::KelmoTheme& theme) {
    return div()
        .id(id)
        .text_size(rem(0.75f))
        .text_color(theme.text_muted)
        .cursor_pointer()
        .hover([c = theme.text](Style& s) { s.text.color = c; })
        .child(std::move(label));
}

AnyElement unlock_view(SshWorkspace& ws, AccountState& a, const vault::StatusLocked& locked, Window& window, SshCx& cx,
                       const ui::KelmoTheme& theme) {
    // Copied into a local so that the heading, the fields, the button label and the click handler
    // built in this render all agree on one mode.
    const bool recovery = a.recovery_mode;
    Div col = ui::inset_surface(theme).id("ssh-unlock").flex_col().gap(rem(0.875f)).w_full().p(rem(1.125f));
    col.child(div()
                  .flex_row()
                  .items_center()
                  .gap(rem(0.75f))
                  .child(render_avatar(ws, locked.email, 32))
                  .child(div()
                             .flex_col()
                             .min_w(px(0))
                             .child(div().text_size(rem(1)).font_weight(500).text_color(theme.text).child(
                                 recovery ? "Reset master password" : "Unlock vault"))
                             .child(div().text_size(rem(0.75f)).text_color(theme.text_faint).truncate().child(locked.email))));
    if (!recovery) {
        // An existing password only has to be present. The rules in validate_master_password apply
        // to a new one, so they are used in the recovery branch alone.
        col.child(unlock_input(ws, a, window, SshField::UnlockPassword, "lock",
                               require_field(ws.field_text(SshField::UnlockPassword), "your master password"), theme));
    } else {
        // Recovery asks for two values, so each gets a label; the single password field above is
        // explained by the heading.
        col.child(ssh_form_field("Recovery key",
                                 AnyElement(unlock_input(ws, a, window, SshField::RecoveryKey, "key",
                                                         validate_recovery_key(ws.field_text(SshField::RecoveryKey)), theme)),
                                 theme));
        col.child(ssh_form_field(
            "New master password",
            AnyElement(unlock_input(ws, a, window, SshField::NewMasterPassword, "lock",
                                    validate_master_password(ws.field_text(SshField::NewMasterPassword)), theme)),
            theme));
    }
    // Comes from the last attempt and not from the field checks, so it shows whatever
    // show_validation says.
    if (a.unlock_error) col.child(ssh_error_text(*a.unlock_error));
    // Being busy wins over the mode: the label is "Working…" during either operation, and only an
    // idle button tells "Reset" from "Unlock".
    Div submit = ssh_button("unlock-submit", a.unlock_busy ? "Working\u2026" : recovery ? "Reset" : "Unlock",
                            a.unlock_busy ? "" : recovery ? "key" : "lock-open", SshButtonVariant::Primary, !a.unlock_busy,
                            theme);
    submit.w_full().h(rem(2.125f));
    // No handler is attached while an operation runs, so a second click cannot start another one.
    // The render after unlock_busy clears attaches it again.
    if (!a.unlock_busy)
        submit.on_click(cx.listener([recovery](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
            // Called whatever the inputs hold, since the checks above only choose messages. The
            // mode is the one captured at render, so a click does what the button's label said.
            if (recovery) reset_master_password(w, c);
            else unlock_vault(w, c);
        }));
    col.child(std::move(submit));
    Div forgot = text_link("unlock-forgot", recovery ? "Back" : "Use recovery key", theme);
    forgot.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
        toggle_recovery_mode(w, win, c);
    }));
    Div signout = text_link("unlock-signout", "Sign out", theme);
    signout.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window& win, App&, SshCx& c) {
        // Opens the sign-out sheet; the link itself signs nobody out.
        w.open_sheet(OpenSheet{SshSheet::SignOut}, win, c);
    }));
    col.child(div().flex_row().justify_between().child(std::move(forgot)).child(std::move(signout)));
    return AnyElement(std::move(col));
}

}  // namespace

std::string account_art_name(bool dark) { return std::string("login/art-") + (dark ? "dark" : "light") + ".jpg"; }

// The returned function owns its picture and keeps no reference to the workspace, so it can be
// called after the render has returned. A picture stored later appears only in a painter made
// after that.
AvatarPainter avatar_painter(const SshWorkspace& ws) {
    std::optional<AccountPicture> picture;
    // The workspace is const, so the account state is not created here; without one the cache is
    // null and the vault's bytes are read and hashed on each call. With one, the cache is updated
    // through the pointer although the workspace is const.
    if (ws.vault) picture = account_picture(*ws.vault, ws.account ? &ws.account->avatar_cache : nullptr);
    return [picture = std::move(picture)](std::string_view name, float size) {
        if (!picture) return AnyElement(ssh_avatar(name, size));
        // A radius of half the side makes a circle: 32 px gets 16 px. The name is copied into a
        // string for the fallback, which runs during layout, when the viewed text may be gone.
        return AnyElement(AvatarImage(img_bytes(picture->key, picture->bytes)
                                          .id("account-picture")
                                          .w(px(size))
                                          .h(px(size))
                                          .rounded(px(size / 2)),
                                      avatar_fallback(std::string(name), size)));
    };
}

// Looks the picture up on each call. For many rows, make one avatar_painter and reuse it.
AnyElement render_avatar(const SshWorkspace& ws, std::string_view name, float size) {
    return avatar_painter(ws)(name, size);
}

// Picks one inner view by the order of the tests, then sets it in the frame. A status that is
// neither NoAccount nor Locked leaves the inner element an empty div, unless finishing or a kit
// comes first.
AnyElement render_account_page(SshWorkspace& ws, Window& window, SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    AccountState& a = account_state(ws);
    AnyElement inner = AnyElement(div());
    // Tested before the kit, so a kit that is already set waits until account_finishing clears and
    // the wizard keeps the page until then.
    if (a.account_finishing) inner = render_onboarding(ws, window, cx);
    else if (a.recovery_kit) inner = kit_view(a, cx, theme);
    else if (std::holds_alternative<vault::StatusNoAccount>(ws.vault_status)) inner = render_onboarding(ws, window, cx);
    else if (const auto* locked = std::get_if<vault::StatusLocked>(&ws.vault_status))
        inner = unlock_view(ws, a, *locked, window, cx, theme);

    // Dividing by the rem scale makes the threshold follow the text size. A 1400 px window at a 20
    // px rem counts as 1400 / 1.25 = 1120 and shows the picture; at a 24 px rem it counts as about
    // 933 and does not.
    const float width = window.viewport_size().width / (window.rem_size() / 16);
    Div page = ui::panel_surface(theme).id("ssh-account-page").size_full().flex_row().p(rem(0.375f)).gap(rem(0.375f));
    // The picture holds its half because it may not shrink, and the form column takes what is
    // left. Without the picture that column fills the whole row.
    if (width >= kAccountArtMinWidth)
        page.child(div().id("ssh-account-art").w(percent(50)).flex_shrink_0().h_full().rounded(rem(0.625f)).overflow_hidden().child(
            img(account_art_name(theme.dark)).object_fit(ObjectFit::Cover).size_full().rounded(rem(0.625f))));
    // The zero minimum width lets the column become narrower than its content, and a form taller
    // than the window scrolls. The inner column stops growing at 26.25 rem, which is 420 px at a
    // 16 px rem.
    page.child(div()
                   .id("ssh-account")
                   .flex_1()
                   .h_full()
                   .min_w(px(0))
                   .overflow_y_scroll()
                   .flex_col()
                   .items_center()
                   .justify_center()
                   .p(rem(2))
                   .child(div()
                              .flex_col()
                              .items_center()
                              .gap(rem(1.125f))
                              .w_full()
                              .max_w(rem(26.25f))
                              .child(ui::brand_mark(51.4f, theme))
                              .child(std::move(inner))));
    return AnyElement(std::move(page));
}

}  // namespace kelmo::app
