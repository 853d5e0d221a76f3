#pragma once
// The account forms' handlers on the SSH workspace: onboarding (place, server
// check, details, one-time code), unlock, recovery, the recovery kit and
// sign-out. Submits start their vault work on the blocking pool; the
// completions run on the UI thread and only they change the state afterwards.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ssh/account/account_state.h"
#include "vault/api/api_client.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

using SshCx = gui::Context<SshWorkspace>;

// The built-in address of the cloud vault service (no trailing "/").
inline constexpr std::string_view kCloudServerUrl = "https://cloud.kelmo.example";
// How long a sign-in from the code step keeps its success state on screen.
inline constexpr std::chrono::milliseconds kFinishingDelay{650};

struct OnboardRequest {
    bool sign_in = false;
    std::optional<std::string> server;
    std::string name, email, password, code;
    bool at_code_step = false;
};
// Success carries the kit of a new account (none after signing in) and, when
// the service has the account but this PC could not save it, that error.
struct Onboarded {
    std::optional<RecoveryKit> kit;
};
using OnboardResult = vault::api::ApiResult<Onboarded>;

OnboardResult onboard_account_blocking(vault::Vault& vault, const OnboardRequest& request);
// The sentence the onboarding shows for a failed request.
std::string account_error_text(const vault::api::ApiError& error);

VaultPlace account_place(const SshWorkspace& ws);
std::uint8_t account_step(const SshWorkspace& ws);
// The chosen place's server address; none for this PC only.
std::optional<std::string> chosen_server_url(const SshWorkspace& ws);
// The address the cloud place stands for (tests point it at their service).
std::string cloud_server_url(const SshWorkspace& ws);

// Checks of the onboarding step shown, as (field, message) in check order.
std::vector<std::pair<SshField, std::string>> validate_account_form(const SshWorkspace& ws);
// The field's message once it is typed into or a submit was tried.
std::optional<std::string> validate_account_step(const SshWorkspace& ws, SshField field);
void reset_account_form(SshWorkspace& ws, SshCx& cx);

void set_account_mode(SshWorkspace& ws, AccountMode mode, SshCx& cx);
void choose_vault_place(SshWorkspace& ws, VaultPlace place, SshCx& cx);
void account_form_back(SshWorkspace& ws, SshCx& cx);
void create_account(SshWorkspace& ws, SshCx& cx);
void check_server(SshWorkspace& ws, std::string address, SshCx& cx);
void finish_server_probe(SshWorkspace& ws, const std::string& address,
                         const vault::api::ApiResult<vault::api::ServerInfo>& outcome, SshCx& cx);
void on_sign_in_finished(SshWorkspace& ws, bool at_code_step, OnboardResult result, SshCx& cx);

void unlock_vault(SshWorkspace& ws, SshCx& cx);
void reset_master_password(SshWorkspace& ws, SshCx& cx);
void on_unlock_finished(SshWorkspace& ws, const Status& result, SshCx& cx);
void on_recovery_finished(SshWorkspace& ws, const Status& result, SshCx& cx);
void toggle_recovery_mode(SshWorkspace& ws, gui::Window& window, SshCx& cx);
void copy_recovery_kit(SshWorkspace& ws, SshCx& cx);
void dismiss_recovery_kit(SshWorkspace& ws, SshCx& cx);
// The sign-out the sign-out sheet confirms: unsent changes sync first.
void sign_out(SshWorkspace& ws, SshCx& cx);
void on_signed_out(SshWorkspace& ws, const Status& result, SshCx& cx);

// Fields 2 to 10: true when the account forms took the event.
bool account_field_changed(SshWorkspace& ws, SshField field, const std::string& text, gui::Window& window, SshCx& cx);
bool account_field_submitted(SshWorkspace& ws, SshField field, SshCx& cx);
// Moves the focus an account form asked for to its input.
void apply_account_focus(SshWorkspace& ws, gui::Window& window);

// The page is shown instead of the workspace's pages: no account, locked,
// a kit waiting or a sign-in finishing.
bool account_page_shown(const SshWorkspace& ws);

}  // namespace kelmo::app
