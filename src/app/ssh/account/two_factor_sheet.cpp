#include "app/ssh/account/two_factor_sheet.h"

#include "app/ssh/account/account_checks.h"
#include "app/ssh/modal/sheet_open_serial.h"
#include "app/ssh/vault_task.h"
#include "app/kit/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/theme.h"
#include "vault/account_ops.h"

namespace kelmo::app {

using namespace gui;

namespace {

// The code as six digits: every white-space character left out.
std::string code_digits(std::string_view text) {
    std::string out;
    for (std::string_view word : core::split_whitespace(text)) out += word;
    return out;
}

// The secret's button turns green with a check once copied; the link's button keeps its icon and style and only
// says "Copied".
Div copy_button(SshWorkspace& ws, const char* id, const char* key, std::string label, std::string_view icon,
                bool green_when_copied, std::string text, SshCx& cx, const ui::KelmoTheme& theme) {
    const bool copied = ws.copied_recently(key, cx.app());
    const bool green = copied && green_when_copied;
    Div b = ssh_button(id, copied ? std::string("Copied") : std::move(label), green ? "check" : icon,
                       green ? SshButtonVariant::Positive : SshButtonVariant::Secondary, true, theme);
    b.on_click(cx.listener([key, text](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
        w.copy_with_feedback(key, text, c);
    }));
    return b;
}

}  // namespace

std::string group_secret(std::string_view secret) {
    std::string out;
    for (std::size_t i = 0; i < secret.size(); i += 4) {
        if (!out.empty()) out += ' ';
        out += secret.substr(i, 4);
    }
    return out;
}

void begin_two_factor_setup(SshWorkspace& ws, Window&, SshCx& cx) {
    spawn_labelled_vault_task(
        ws, "Starting two-factor setup", [](vault::Vault& v) { return vault::begin_totp_blocking(v); },
        [](SshWorkspace& w, Result<vault::api::TotpBeginResponse> begun, SshCx& c) {
            // The sheet takes the place of whatever is open, also when the window that asked has closed meanwhile;
            // focus stays where it is. A sheet still fading from an earlier close goes on fading.
            w.sheet = OpenSheet{SshSheet::TwoFactorSetup, TotpSubject{begun->otpauth_url, begun->secret}};
            w.confirm_attempted = false;
            w.dropdown.reset();
            w.host_menu.reset();
            ++w.extras.get<SheetOpenSerial>().value;
            w.set_field_text(SshField::TotpSetupCode, "", c);
        },
        cx);
}

std::optional<SheetSpec> two_factor_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window, SshCx& cx) {
    if (open.kind != SshSheet::TwoFactorSetup) return std::nullopt;
    const auto* subject = std::get_if<TotpSubject>(&open.subject);
    if (!subject) return std::nullopt;
    const TotpSubject setup = *subject;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const SshField f = SshField::TotpSetupCode;
    const std::string code = ws.field_text(f);
    if (!ws.field_is_focused(f, window) && code.empty()) ws.input(f).read().focus_handle().focus(window);
    std::optional<std::string> error;
    if (ws.confirm_attempted || !core::trim_whitespace(code).empty()) error = validate_totp_code(code);
    Div body = div().flex_col().gap(rem(0.75f));
    body.child(ssh_code_block(group_secret(setup.secret),
                              AnyElement(copy_button(ws, "totp-copy", "totp-secret", "Copy", "copy", true,
                                                     setup.secret, cx, theme)),
                              theme));
    body.child(div().flex_row().child(
        copy_button(ws, "totp-url", "totp-url", "Copy otpauth link", "link", false, setup.otpauth_url, cx, theme)));
    body.child(ssh_form_field("Code", AnyElement(text_input_field(ws.input(f), "shield-lock", error,
                                                                  ws.field_is_focused(f, window), theme)),
                              theme));
    return SheetSpec("Two-factor authentication")
        .with_subtitle("Add this secret to your authenticator app, then enter the code it shows.")
        .with_body(AnyElement(std::move(body)))
        .with_primary("Turn on", SshButtonVariant::Positive, !validate_totp_code(code))
        .with_width(440);
}

bool submit_two_factor_sheet(SshWorkspace& ws, Window& window, SshCx& cx) {
    if (!ws.sheet || ws.sheet->kind != SshSheet::TwoFactorSetup) return false;
    const std::string code = code_digits(ws.field_text(SshField::TotpSetupCode));
    if (validate_totp_code(code)) return true;
    ws.close_sheet(window, cx);
    spawn_labelled_vault_task(
        ws, "Turning on two-factor", [code](vault::Vault& v) { return vault::confirm_totp_blocking(v, code); },
        [](SshWorkspace& w, Status, SshCx& c) {
            w.reload_from_vault();
            c.emit(SshNotice::done("Two-factor is on"));
        },
        cx);
    return true;
}

}  // namespace kelmo::app
