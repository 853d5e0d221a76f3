// The onboarding wizard: where the vault lives, the server address, the
// account details and the one-time code, one step at a time.
#include <chrono>

#include "app/ssh/account/account_checks.h"
#include "app/ssh/account/account_views.h"
#include "app/kit/widgets/otp_field.h"
#include "app/kit/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

constexpr ui::TweenSpec kStepEase{std::chrono::milliseconds(190), 0.16f, 1, 0.3f, 1};
constexpr float kSegmentWidth = 184;  // px, 11.5 rem

struct PlaceLook {
    std::string_view icon, title;
    std::string subtitle;
};

PlaceLook place_header_look(const SshWorkspace& ws, const AccountState& a) {
    const std::string version = a.probed_server ? a.probed_server->info.version : std::string();
    const std::string label = a.probed_server ? normalize_server_url(a.probed_server->address) : std::string();
    switch (account_place(ws)) {
        case VaultPlace::ThisPc: return {"device-desktop", "This PC only", "Stays on this computer. Link a server later."};
        case VaultPlace::Cloud:
            if (!a.probed_server) return {"cloud", "Kelmo Cloud", normalize_server_url(cloud_server_url(ws))};
            return {"cloud", "Kelmo Cloud", label + " \u00b7 v" + version};
        case VaultPlace::SelfHosted: break;
    }
    if (account_step(ws) == 1 || !a.probed_server) return {"server", "Self-hosted", "Your own Kelmo server."};
    return {"server", "", "Kelmo server \u00b7 v" + version};
}

Div submit_button(bool busy, std::string label, std::string busy_label, bool enabled, SshCx& cx,
                  const ui::KelmoTheme& theme) {
    const bool on = enabled && !busy;
    Div b = ssh_button("ob-submit", busy ? std::move(busy_label) : std::move(label), "", SshButtonVariant::Primary, on,
                       theme);
    b.w_full().h(rem(2.125f));
    if (on)
        b.on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&, SshCx& c) { create_account(ws, c); }));
    return b;
}

std::optional<std::string> field_message(const SshWorkspace& ws, SshField f) { return validate_account_step(ws, f); }

Div labelled_input(SshWorkspace& ws, Window& window, SshField f, std::string label, std::string_view icon,
                   const ui::KelmoTheme& theme) {
    return ssh_form_field(std::move(label), AnyElement(text_input_field(ws.input(f), icon, field_message(ws, f),
                                                                        ws.field_is_focused(f, window), theme)),
                          theme);
}

bool form_blocked(const SshWorkspace& ws, const AccountState& a) {
    return a.show_validation && !validate_account_form(ws).empty();
}

Div mode_switch(AccountState& a, Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    const float target = a.account_mode == AccountMode::SignIn ? 1.f : 0.f;
    const float t = ui::tween_value(window, ElementId("ssh-ob-seg"), target, target, kStepEase);
    Div track = div().relative_pos().flex_row().w(px(2 * kSegmentWidth + 4)).p(px(2)).rounded_full().bg(theme.fill_subtle);
    track.child(div()
                    .absolute()
                    .top(px(2))
                    .left(px(2 + t * kSegmentWidth))
                    .w(px(kSegmentWidth))
                    .h(rem(1.75f))
                    .rounded_full()
                    .bg(theme.surface_raised));
    for (auto [mode, label] : {std::pair{AccountMode::Create, "Create account"}, std::pair{AccountMode::SignIn, "Sign in"}}) {
        const bool chosen = a.account_mode == mode;
        track.child(div()
                        .id(std::string("ob-seg-") + label)
                        .relative_pos()
                        .flex_row()
                        .items_center()
                        .justify_center()
                        .w(px(kSegmentWidth))
                        .h(rem(1.75f))
                        .rounded_full()
                        .cursor_pointer()
                        .text_size(rem(0.8125f))
                        .font_weight(chosen ? 600 : 500)
                        .text_color(chosen ? theme.text : theme.text_muted)
                        .child(label)
                        .on_click(cx.listener([mode](SshWorkspace& ws, const ClickEvent&, Window&, App&, SshCx& c) {
                            set_account_mode(ws, mode, c);
                        })));
    }
    return track;
}

AnyElement place_step(SshWorkspace& ws, AccountState& a, Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    const bool sign_in = a.account_mode == AccountMode::SignIn;
    if (sign_in && account_place(ws) == VaultPlace::ThisPc) ws.account_storage = static_cast<std::uint8_t>(VaultPlace::Cloud);
    Div col = div().flex_col().gap(rem(0.875f)).w_full().items_center();
    col.child(mode_switch(a, window, cx, theme));
    Div rows = div().flex_col().gap(rem(0.25f)).w_full();
    for (const PlaceOption& o : collect_place_options(sign_in)) {
        const bool chosen = account_place(ws) == o.place;
        // The choice leads on to the next step; no row is drawn as the current one.
        Div row = ssh_option_row(std::string("ob-place-") + std::string(o.title), o.icon, std::nullopt,
                                 std::string(o.title), std::string(o.subtitle), false, theme);
        if (chosen && a.account_busy) row.child(ui::spinner(14, theme.text_faint, window));
        else row.child(ui::icon("chevron-right", 14, theme.text_faint));
        const VaultPlace place = o.place;
        row.on_click(cx.listener([place](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) {
            choose_vault_place(w, place, c);
        }));
        rows.child(std::move(row));
    }
    col.child(std::move(rows));
    if (a.account_error) col.child(ssh_error_text(*a.account_error));
    return AnyElement(std::move(col));
}

AnyElement server_step(SshWorkspace& ws, AccountState& a, Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    Div col = div().flex_col().gap(rem(0.875f)).w_full();
    col.child(render_place_header(ws, cx, theme));
    col.child(labelled_input(ws, window, SshField::ServerUrl, "Server address", "world", theme));
    if (a.account_error) col.child(ssh_error_text(*a.account_error));
    col.child(submit_button(a.account_busy, "Continue", "Connecting\u2026", !form_blocked(ws, a), cx, theme));
    return AnyElement(std::move(col));
}

AnyElement details_step(SshWorkspace& ws, AccountState& a, Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    const bool sign_in = a.account_mode == AccountMode::SignIn;
    Div col = div().flex_col().gap(rem(0.875f)).w_full();
    col.child(render_place_header(ws, cx, theme));
    if (!sign_in) col.child(labelled_input(ws, window, SshField::AccountName, "Name", "", theme));
    const std::string email = std::string(core::trim_whitespace(ws.field_text(SshField::AccountEmail)));
    std::optional<AnyElement> leading;
    if (!validate_email(email)) {
        const std::string name = std::string(core::trim_whitespace(ws.field_text(SshField::AccountName)));
        leading = AnyElement(ssh_avatar(!sign_in && !name.empty() ? name : email, 18));
    } else {
        leading = AnyElement(ui::icon("mail", 13, theme.text_faint));
    }
    col.child(ssh_form_field("Email",
                             AnyElement(text_input_frame(ws.input(SshField::AccountEmail), std::move(leading),
                                                         field_message(ws, SshField::AccountEmail),
                                                         ws.field_is_focused(SshField::AccountEmail, window), theme)),
                             theme));
    col.child(labelled_input(ws, window, SshField::MasterPassword, "Master password", "lock", theme));
    if (!sign_in) col.child(labelled_input(ws, window, SshField::MasterPasswordRepeat, "Confirm", "lock", theme));
    if (a.account_error) col.child(ssh_error_text(*a.account_error));
    const std::string label = sign_in ? "Sign in" : account_place(ws) == VaultPlace::ThisPc ? "Create vault" : "Create account";
    col.child(submit_button(a.account_busy, label, "Working\u2026", !form_blocked(ws, a), cx, theme));
    return AnyElement(std::move(col));
}

AnyElement code_step(SshWorkspace& ws, AccountState& a, Window& window, SshCx& cx, const ui::KelmoTheme& theme) {
    const std::string email = std::string(core::trim_whitespace(ws.field_text(SshField::AccountEmail)));
    Div col = div().flex_col().gap(rem(0.875f)).w_full();
    Div back = ui::icon_button("ob-back", "chevron-left", theme);
    back.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) { account_form_back(w, c); }));
    col.child(div()
                  .flex_row()
                  .items_center()
                  .gap(rem(0.625f))
                  .child(std::move(back))
                  .child(ssh_avatar(email, 32))
                  .child(div()
                             .flex_col()
                             .min_w(px(0))
                             .child(div().text_size(rem(0.9375f)).font_weight(500).text_color(theme.text).child("Two-factor authentication"))
                             .child(div().text_size(rem(0.75f)).text_color(theme.text_faint).truncate().child(email))));
    col.child(div().text_size(rem(0.8125f)).text_color(theme.text_muted).child("Enter the 6-digit code from your authenticator app."));
    col.child(render_totp_ring(ws, window, theme));
    if (a.account_error) col.child(ssh_error_text(*a.account_error));
    const bool ok = !validate_totp_code(ws.field_text(SshField::TotpCode)) && !a.code_verified;
    col.child(submit_button(a.account_busy, a.code_verified ? "Signed in" : "Verify", "Checking\u2026", ok, cx, theme));
    return AnyElement(std::move(col));
}

}  // namespace

std::vector<PlaceOption> collect_place_options(bool sign_in) {
    std::vector<PlaceOption> out;
    if (!sign_in) out.push_back({"device-desktop", "This PC only", "No server. Link one later.", VaultPlace::ThisPc});
    out.push_back({"cloud", "Kelmo Cloud", "Synced and end-to-end encrypted.", VaultPlace::Cloud});
    out.push_back({"server", "Self-hosted", "Your own Kelmo server.", VaultPlace::SelfHosted});
    return out;
}

AnyElement render_place_header(SshWorkspace& ws, SshCx& cx, const ui::KelmoTheme& theme) {
    AccountState& a = account_state(ws);
    PlaceLook look = place_header_look(ws, a);
    std::string title = look.title.empty() ? normalize_server_url(a.probed_server->address) : std::string(look.title);
    Div back = ui::icon_button("ob-back", "chevron-left", theme);
    back.on_click(cx.listener([](SshWorkspace& w, const ClickEvent&, Window&, App&, SshCx& c) { account_form_back(w, c); }));
    return AnyElement(div()
                          .id("ob-place-header")
                          .flex_row()
                          .items_center()
                          .gap(rem(0.625f))
                          .child(std::move(back))
                          .child(ui::icon(look.icon, 16, theme.text))
                          .child(div()
                                     .flex_col()
                                     .min_w(px(0))
                                     .child(div().text_size(rem(0.84375f)).font_weight(500).text_color(theme.text).child(std::move(title)))
                                     .child(div().text_size(rem(0.71875f)).text_color(theme.text_faint).truncate().child(std::move(look.subtitle)))));
}

AnyElement render_totp_ring(SshWorkspace& ws, Window& window, const ui::KelmoTheme& theme) {
    const AccountState& a = account_state(ws);
    // The account forms drive the code's animations; the field only draws them.
    OtpFieldState st;
    if (a.code_animation) {
        st.burst_start = a.code_animation->start;
        st.burst_from = a.code_animation->from;
        st.burst_to = a.code_animation->to;
        st.burst_kind = a.code_animation->kind == CodeAnimationKind::Success ? OtpFieldState::Burst::Success
                                                                             : OtpFieldState::Burst::Paste;
    }
    st.pulse_start = a.verify_started;
    st.typed_len = a.code_len;
    st.error = a.code_rejected;
    st.done = a.code_verified;
    return AnyElement(div().w_full().flex_row().justify_center().child(
        render_otp_field("ob-otp", ws.input(SshField::TotpCode), st, ws.field_is_focused(SshField::TotpCode, window),
                         window.app().now(), window, theme)));
}

AnyElement render_onboarding(SshWorkspace& ws, Window& window, SshCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    apply_account_focus(ws, window);
    AccountState& a = account_state(ws);
    AnyElement content = AnyElement(div());
    switch (account_step(ws)) {
        case 0: content = place_step(ws, a, window, cx, theme); break;
        case 1: content = server_step(ws, a, window, cx, theme); break;
        case 2: content = details_step(ws, a, window, cx, theme); break;
        default: content = code_step(ws, a, window, cx, theme); break;
    }
    const auto counter = static_cast<std::int64_t>(a.step_counter);
    const std::string id = "ob-step-" + std::to_string(counter);
    const float t = ui::tween_value(window, ElementId(id), counter == 0 ? 1.f : 0.f, 1, kStepEase);
    const float shift = (1 - t) * 14 * (a.going_back ? -1.f : 1.f);
    return AnyElement(div()
                          .id(id)
                          .relative_pos()
                          .left(px(shift))
                          .flex_col()
                          .gap(rem(0.875f))
                          .w_full()
                          .opacity(t)
                          .child(std::move(content)));
}

}  // namespace kelmo::app
