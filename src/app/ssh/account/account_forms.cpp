// The account forms' handlers: what each submit checks and starts, and what
// each completion changes.
#include "app/ssh/account/account_forms.h"

#include "app/ssh/account/account_checks.h"
#include "app/ssh/account/account_sync.h"
#include "app/ssh/editor/form_validators.h"
#include "app/ssh/tasks/unlock_follow_up.h"
#include "app/ssh/vault_task.h"
#include "core/blocking.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"
#include "net/errors.h"
#include "ui/reduce_motion.h"
#include "vault/account_ops.h"

namespace kelmo::app {

namespace {

constexpr std::string_view kNoVault = "the vault isn't open";

std::string trimmed(std::string_view s) { return std::string(core::trim_whitespace(s)); }

void clear_field(SshWorkspace& ws, SshField field, SshCx& cx) { ws.set_field_text(field, "", cx); }

void step_forward(SshWorkspace& ws, AccountState& a, std::uint8_t step) {
    ws.account_step = step;
    a.going_back = false;
    ++a.step_counter;
    a.account_error.reset();
    a.show_validation = false;
}

}  // namespace

// ----- blocking bodies and texts -----

OnboardResult onboard_account_blocking(vault::Vault& vault, const OnboardRequest& r) {
    if (r.sign_in) {
        if (!r.server) return Error("signing in needs a server");
        auto signed_in = vault::sign_in_blocking(vault, *r.server, r.email, r.password,
                                                 r.at_code_step ? std::optional<std::string>(r.code) : std::nullopt);
        if (!signed_in) return std::move(signed_in).error();
        return Onboarded{};
    }
    if (r.server) {
        auto made = vault::register_blocking(vault, *r.server, r.name, r.email, r.password);
        if (!made) return made.error();
        return Onboarded{RecoveryKit{made->email, made->recovery_key}};
    }
    auto made = vault.create_local_account_blocking(r.name, r.email, r.password);
    if (!made) return made.error();
    // The kit names the address as the account stores it (trimmed, lower case).
    std::string email = r.email;
    const vault::VaultStatus status = vault.status();
    if (const auto* u = std::get_if<vault::StatusUnlocked>(&status)) email = u->email;
    return Onboarded{RecoveryKit{std::move(email), *made}};
}

std::string account_error_text(const vault::api::ApiError& error) {
    if (net::is_transport_failure(error.error())) return "Couldn't reach the server. Check the address and your connection.";
    if (const auto& s = error.server()) {
        if (s->code == "totp_invalid") return "That code is wrong or was already used.";
        if (s->code == "rate_limited") return "Too many attempts. Try again in a minute.";
        if (s->code == "signups_disabled") return "This server isn't taking new accounts.";
        if (s->code == "invalid_credentials") return "Wrong email or master password.";
    }
    return error.error().chain();
}

// ----- state readers -----

AccountState& account_state(SshWorkspace& ws) {
    if (!ws.account) ws.account = std::make_shared<AccountState>();
    return *ws.account;
}

const AccountState* find_account_state(const SshWorkspace& ws) { return ws.account.get(); }

VaultPlace account_place(const SshWorkspace& ws) {
    return ws.account_storage <= 2 ? static_cast<VaultPlace>(ws.account_storage) : VaultPlace::Cloud;
}

std::uint8_t account_step(const SshWorkspace& ws) { return ws.account_step <= 3 ? ws.account_step : 1; }

std::string cloud_server_url(const SshWorkspace& ws) {
    const AccountState* a = find_account_state(ws);
    return a && a->cloud_url ? *a->cloud_url : std::string(kCloudServerUrl);
}

std::optional<std::string> chosen_server_url(const SshWorkspace& ws) {
    switch (account_place(ws)) {
        case VaultPlace::ThisPc: return std::nullopt;
        case VaultPlace::Cloud: return cloud_server_url(ws);
        case VaultPlace::SelfHosted: break;
    }
    std::string s = trimmed(ws.field_text(SshField::ServerUrl));
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

bool account_page_shown(const SshWorkspace& ws) {
    const AccountState* a = find_account_state(ws);
    if (a && (a->account_finishing || a->recovery_kit)) return true;
    return !std::holds_alternative<vault::StatusUnlocked>(ws.vault_status);
}

// ----- checks -----

std::vector<std::pair<SshField, std::string>> validate_account_form(const SshWorkspace& ws) {
    std::vector<std::pair<SshField, std::string>> out;
    auto add = [&](SshField f, FieldMessage m) {
        if (m) out.emplace_back(f, std::move(*m));
    };
    const AccountState* a = find_account_state(ws);
    const bool sign_in = a && a->account_mode == AccountMode::SignIn;
    switch (account_step(ws)) {
        case 0: break;
        case 1: add(SshField::ServerUrl, validate_server_address(ws.field_text(SshField::ServerUrl))); break;
        case 3: add(SshField::TotpCode, validate_totp_code(ws.field_text(SshField::TotpCode))); break;
        default: {
            if (!sign_in) add(SshField::AccountName, require_field(ws.field_text(SshField::AccountName), "your name"));
            add(SshField::AccountEmail, validate_email(ws.field_text(SshField::AccountEmail)));
            const std::string password = ws.field_text(SshField::MasterPassword);
            add(SshField::MasterPassword, sign_in ? require_field(password, "your master password")
                                                  : validate_master_password(password));
            if (!sign_in && ws.field_text(SshField::MasterPasswordRepeat) != password)
                add(SshField::MasterPasswordRepeat, "Passwords don't match.");
            break;
        }
    }
    return out;
}

std::optional<std::string> validate_account_step(const SshWorkspace& ws, SshField field) {
    const AccountState* a = find_account_state(ws);
    if (ws.field_text(field).empty() && !(a && a->show_validation)) return std::nullopt;
    for (auto& [f, message] : validate_account_form(ws))
        if (f == field) return message;
    return std::nullopt;
}

void reset_account_form(SshWorkspace& ws, SshCx& cx) {
    AccountState& a = account_state(ws);
    for (SshField f : {SshField::MasterPassword, SshField::MasterPasswordRepeat, SshField::TotpCode})
        clear_field(ws, f, cx);
    ws.account_step = 0;
    a.probed_server.reset();
    a.code_animation.reset();
    a.verify_started.reset();
    a.code_len = 0;
    a.code_rejected = false;
    a.code_verified = false;
    a.account_busy = false;
    a.account_finishing = false;
    a.account_error.reset();
    a.show_validation = false;
}

// ----- onboarding -----

void set_account_mode(SshWorkspace& ws, AccountMode mode, SshCx& cx) {
    AccountState& a = account_state(ws);
    if (a.account_busy || a.account_finishing) return;
    a.account_mode = mode;
    a.account_error.reset();
    a.show_validation = false;
    cx.notify();
}

void choose_vault_place(SshWorkspace& ws, VaultPlace place, SshCx& cx) {
    AccountState& a = account_state(ws);
    if (a.account_busy || a.account_finishing) return;
    ws.account_storage = static_cast<std::uint8_t>(place);
    switch (place) {
        case VaultPlace::ThisPc:
            step_forward(ws, a, 2);
            a.focus_request = a.account_mode == AccountMode::SignIn ? SshField::AccountEmail : SshField::AccountName;
            break;
        case VaultPlace::Cloud: check_server(ws, cloud_server_url(ws), cx); break;
        case VaultPlace::SelfHosted: {
            // The stored address is compared without its trailing slashes, and offered as stored.
            std::string_view stored = ws.account_server;
            while (!stored.empty() && stored.back() == '/') stored.remove_suffix(1);
            if (ws.field_text(SshField::ServerUrl).empty() && !stored.empty() && stored != cloud_server_url(ws))
                ws.set_field_text(SshField::ServerUrl, ws.account_server, cx);
            step_forward(ws, a, 1);
            a.focus_request = SshField::ServerUrl;
            break;
        }
    }
    cx.notify();
}

void account_form_back(SshWorkspace& ws, SshCx& cx) {
    AccountState& a = account_state(ws);
    const std::uint8_t step = account_step(ws);
    if (a.account_busy || a.account_finishing || step == 0) return;
    std::uint8_t next = 0;
    if (step == 2) next = account_place(ws) == VaultPlace::SelfHosted ? 1 : 0;
    if (step == 3) {
        clear_field(ws, SshField::TotpCode, cx);
        a.code_len = 0;
        next = 2;
    }
    ws.account_step = next;
    a.going_back = true;
    ++a.step_counter;
    a.account_error.reset();
    a.account_busy = false;
    a.show_validation = false;
    a.focus_request.reset();
    if (next == 1) a.focus_request = SshField::ServerUrl;
    if (next == 2)
        a.focus_request = a.account_mode == AccountMode::SignIn ? SshField::AccountEmail : SshField::AccountName;
    cx.notify();
}

void check_server(SshWorkspace& ws, std::string address, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.account_busy = true;
    a.account_error.reset();
    cx.notify();
    if (!ws.vault) {
        finish_server_probe(ws, address, vault::api::ApiResult<vault::api::ServerInfo>(Error(std::string(kNoVault))),
                            cx);
        return;
    }
    spawn_vault_task(
        ws, [address](vault::Vault& v) { return vault::fetch_server_info_blocking(v, address); },
        [address](SshWorkspace& w, vault::api::ApiResult<vault::api::ServerInfo> info, SshCx& c) {
            finish_server_probe(w, address, info, c);
        },
        cx);
}

void finish_server_probe(SshWorkspace& ws, const std::string& address,
                         const vault::api::ApiResult<vault::api::ServerInfo>& outcome, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.account_busy = false;
    cx.notify();
    if (!outcome) {
        a.account_error = outcome.error().server() ? account_error_text(outcome.error())
                                                   : "Couldn't reach a Kelmo server at " + normalize_server_url(address);
        return;
    }
    const vault::api::ServerInfo& info = *outcome;
    a.probed_server = ProbedServer{address, info};
    std::optional<std::string> refusal;
    if (info.setup_needed && !info.web_url) refusal = "This server isn't set up yet. Finish its setup first.";
    else if (info.setup_needed) refusal = "This server isn't set up yet. Finish setup at " + *info.web_url + "/setup first.";
    else if (a.account_mode == AccountMode::Create && !info.signups_allowed)
        refusal = "This server isn't taking new accounts. Sign in instead, or ask its admin for an invite.";
    if (refusal) {
        a.account_error = std::move(refusal);
        return;
    }
    step_forward(ws, a, 2);
    a.focus_request = a.account_mode == AccountMode::SignIn ? SshField::AccountEmail : SshField::AccountName;
}

void create_account(SshWorkspace& ws, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.show_validation = true;
    cx.notify();
    if (a.account_busy || a.account_finishing) return;
    if (!validate_account_form(ws).empty()) return;
    const std::uint8_t step = account_step(ws);
    if (step == 0) return;
    if (step == 1) {
        if (auto url = chosen_server_url(ws)) check_server(ws, *url, cx);
        return;
    }
    OnboardRequest r;
    r.sign_in = a.account_mode == AccountMode::SignIn;
    r.server = chosen_server_url(ws);
    r.name = trimmed(ws.field_text(SshField::AccountName));
    r.email = trimmed(ws.field_text(SshField::AccountEmail));
    r.password = ws.field_text(SshField::MasterPassword);
    r.code = filter_digits(ws.field_text(SshField::TotpCode));
    r.at_code_step = step == 3;
    a.account_busy = true;
    a.account_error.reset();
    if (r.at_code_step) a.verify_started = cx.app().now();
    if (!ws.vault) {
        on_sign_in_finished(ws, r.at_code_step, OnboardResult(Error(std::string(kNoVault))), cx);
        return;
    }
    const bool at_code = r.at_code_step;
    spawn_vault_task(
        ws, [r = std::move(r)](vault::Vault& v) { return onboard_account_blocking(v, r); },
        [at_code](SshWorkspace& w, OnboardResult out, SshCx& c) { on_sign_in_finished(w, at_code, std::move(out), c); },
        cx);
}

void on_sign_in_finished(SshWorkspace& ws, bool at_code_step, OnboardResult result, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.account_busy = false;
    cx.notify();
    if (!result) {
        const auto& server = result.error().server();
        if (server && server->code == "totp_required") {
            step_forward(ws, a, 3);
            a.focus_request = SshField::TotpCode;
            a.code_animation.reset();
            a.verify_started.reset();
            a.code_len = 0;
            a.code_rejected = false;
            a.code_verified = false;
            return;
        }
        a.verify_started.reset();
        if (at_code_step && server && server->code == "totp_invalid") {
            a.code_animation.reset();
            a.code_rejected = true;
            a.code_len = 0;
            clear_field(ws, SshField::TotpCode, cx);
            a.focus_request = SshField::TotpCode;
        }
        a.account_error = account_error_text(result.error());
        return;
    }
    Onboarded done = std::move(result).value();
    a.recovery_kit = std::move(done.kit);
    if (at_code_step) {
        a.verify_started.reset();
        a.code_verified = true;
        if (!ui::reduce_motion()) a.code_animation = CodeAnimation{cx.app().now(), 0, 6, CodeAnimationKind::Success};
        a.account_finishing = true;
        cx.app().post_after(kFinishingDelay, [weak = cx.weak_entity()](gui::App&) {
            (void)weak.update([](SshWorkspace& w, SshCx& c) {
                reset_account_form(w, c);
                reload_and_follow(w, c);
                c.notify();
            });
        });
        return;
    }
    a.kit_copied = false;
    reset_account_form(ws, cx);
    // The reload's unlock follow-up runs the first sync.
    reload_and_follow(ws, cx);
}

// ----- unlock and recovery -----

void unlock_vault(SshWorkspace& ws, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.show_validation = true;
    cx.notify();
    std::string password = ws.field_text(SshField::UnlockPassword);
    if (password.empty() || a.unlock_busy) return;
    a.unlock_busy = true;
    a.unlock_error.reset();
    if (!ws.vault) {
        on_unlock_finished(ws, Error(std::string(kNoVault)), cx);
        return;
    }
    spawn_vault_task(
        ws, [password = std::move(password)](vault::Vault& v) { return vault::unlock_account_blocking(v, password); },
        [](SshWorkspace& w, Status done, SshCx& c) { on_unlock_finished(w, done, c); }, cx);
}

void on_unlock_finished(SshWorkspace& ws, const Status& result, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.unlock_busy = false;
    cx.notify();
    if (!result) {
        a.unlock_error = result.error().chain();
        return;
    }
    a.show_validation = false;
    clear_field(ws, SshField::UnlockPassword, cx);
    // The reload's unlock follow-up syncs the newly unlocked vault.
    reload_and_follow(ws, cx);
}

void reset_master_password(SshWorkspace& ws, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.show_validation = true;
    cx.notify();
    std::string recovery = ws.field_text(SshField::RecoveryKey);
    std::string password = ws.field_text(SshField::NewMasterPassword);
    if (validate_recovery_key(recovery) || validate_master_password(password) || a.unlock_busy) return;
    const auto* locked = std::get_if<vault::StatusLocked>(&ws.vault_status);
    if (!locked) return;
    a.unlock_busy = true;
    a.unlock_error.reset();
    if (!ws.vault) {
        on_recovery_finished(ws, Error(std::string(kNoVault)), cx);
        return;
    }
    spawn_vault_task(
        ws,
        [email = locked->email, server = locked->server_url, recovery = std::move(recovery),
         password = std::move(password)](vault::Vault& v) {
            return vault::recover_account_blocking(v, email, recovery, password, server);
        },
        [](SshWorkspace& w, Status done, SshCx& c) { on_recovery_finished(w, done, c); }, cx);
}

void on_recovery_finished(SshWorkspace& ws, const Status& result, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.unlock_busy = false;
    cx.notify();
    if (!result) {
        a.unlock_error = result.error().chain();
        return;
    }
    a.recovery_mode = false;
    a.show_validation = false;
    clear_field(ws, SshField::RecoveryKey, cx);
    clear_field(ws, SshField::NewMasterPassword, cx);
    // As after an unlock, the reload's follow-up syncs the vault.
    reload_and_follow(ws, cx);
}

void toggle_recovery_mode(SshWorkspace& ws, gui::Window& window, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.recovery_mode = !a.recovery_mode;
    a.unlock_error.reset();
    a.show_validation = false;
    ws.input(a.recovery_mode ? SshField::RecoveryKey : SshField::UnlockPassword).read().focus_handle().focus(window);
    cx.notify();
}

void copy_recovery_kit(SshWorkspace& ws, SshCx& cx) {
    AccountState& a = account_state(ws);
    if (!a.recovery_kit) return;
    a.kit_copied = true;
    ws.copy_with_feedback("recovery-kit", a.recovery_kit->recovery_key, cx);
}

void dismiss_recovery_kit(SshWorkspace& ws, SshCx& cx) {
    AccountState& a = account_state(ws);
    a.recovery_kit.reset();
    a.kit_copied = false;
    cx.notify();
}

void sign_out(SshWorkspace& ws, SshCx& cx) {
    if (!ws.vault) {
        on_signed_out(ws, Error(std::string(kNoVault)), cx);
        return;
    }
    spawn_vault_task(
        ws, [](vault::Vault& v) { return vault::sign_out_account_blocking(v); },
        [](SshWorkspace& w, Status done, SshCx& c) { on_signed_out(w, done, c); }, cx);
}

void on_signed_out(SshWorkspace& ws, const Status& result, SshCx& cx) {
    if (!result) {
        cx.emit(SshNotice::failure("Sign out failed: " + result.error().chain()));
        return;
    }
    account_state(ws).recovery_kit.reset();
    reload_and_follow(ws, cx);
    cx.emit(SshNotice::done("Signed out"));
    cx.notify();
}

// ----- input events -----

bool account_field_changed(SshWorkspace& ws, SshField field, const std::string& text, gui::Window&, SshCx& cx) {
    if (field < SshField::AccountName || field > SshField::NewMasterPassword) return false;
    cx.notify();
    if (field != SshField::TotpCode) return true;
    AccountState& a = account_state(ws);
    const std::string digits = filter_digits(text);
    if (digits != text) ws.set_field_text(field, digits, cx);
    if (digits.size() > a.code_len + 1 && !ui::reduce_motion())
        a.code_animation = CodeAnimation{cx.app().now(), a.code_len, digits.size(), CodeAnimationKind::Typing};
    a.code_len = digits.size();
    a.code_rejected = false;
    if (account_step(ws) == 3) {
        a.account_error.reset();
        if (a.code_len == 6 && !a.account_busy && !a.account_finishing) create_account(ws, cx);
    }
    return true;
}

bool account_field_submitted(SshWorkspace& ws, SshField field, SshCx& cx) {
    if (field >= SshField::AccountName && field <= SshField::TotpCode) {
        create_account(ws, cx);
        return true;
    }
    if (field == SshField::UnlockPassword) {
        unlock_vault(ws, cx);
        return true;
    }
    if (field == SshField::RecoveryKey || field == SshField::NewMasterPassword) {
        reset_master_password(ws, cx);
        return true;
    }
    return false;
}

void apply_account_focus(SshWorkspace& ws, gui::Window& window) {
    AccountState& a = account_state(ws);
    if (!a.focus_request) return;
    ws.input(*a.focus_request).read().focus_handle().focus(window);
    a.focus_request.reset();
}

}  // namespace kelmo::app
