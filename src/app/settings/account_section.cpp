/*
 * Builds the Account page of the settings window from the SSH workspace's vault status. A vault
 * that is not unlocked gives a single row leading to SSH mode; an unlocked one gives identity,
 * security, sync and sign-out rows. Rendering only reads the SSH workspace, while clicks change it
 * later through `update`. Flows that need more than one click, such as two-factor setup and
 * signing out, first close the settings window and switch to SSH mode.
 */
#include "app/settings/account_section.h"

#include <fmt/format.h>

#include "app/settings/settings_controls.h"
#include "app/ssh/account/account_forms.h"
#include "app/ssh/account/account_state.h"
#include "app/ssh/account/account_sync.h"
#include "app/ssh/account/two_factor_sheet.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "app/workspace/workspace.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/time_ago.h"

namespace kelmo::app {

using namespace gui;
namespace ss = settings_section;

namespace {

constexpr Hsla kGreen = hsla(0.3948f, 0.7622f, 0.3627f, 1);
constexpr Hsla kRed = hsla(0.9947f, 0.7512f, 0.5902f, 1);

using SshCx = gui::Context<SshWorkspace>;

// Every button here is the SSH widgets' own; a click after the workspace is gone does nothing.
template <class F>
AnyElement account_button(const char* id, std::string label, std::string_view icon, SshButtonVariant variant,
                          bool enabled, const ui::KelmoTheme& theme, WorkspaceCx& cx, F on_click) {
    // The handler is attached only when enabled, so a disabled button has no click action here,
    // whatever its look.
    Div b = ssh_button(id, std::move(label), icon, variant, enabled, theme);
    if (enabled)
        b.on_click(cx.listener([on_click](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
            on_click(w, win, c);
        }));
    return AnyElement(std::move(b));
}

// Closes the settings window and shows the SSH mode, where the account's own flows live.
void to_ssh_mode(Workspace& w, Window& win, WorkspaceCx& c) {
    // This function has the signature account_button expects of a click handler, so it can be
    // passed directly, as the Unlock and Sign in button does.
    w.close_settings(win, c);
    w.set_ssh_mode(c, true);
}

// The badge is green when the account has a server URL and takes a theme colour when the vault is
// local. It shows that a server is set, not that it can be reached.
AnyElement server_value(const std::optional<std::string>& server_url, std::string_view cloud, const ui::KelmoTheme& theme) {
    return AnyElement(div()
                          .id("set-account-server")
                          .flex_row()
                          .items_center()
                          .gap(rem(0.4375f))
                          .child(ssh_round_badge(server_url ? kGreen : theme.color(7), 7))
                          .child(div()
                                     .text_size(rem(0.8125f))
                                     .text_color(theme.text)
                                     .child(account_server_label(server_url, cloud))));
}

AnyElement sync_status(const AccountState* a, const ui::KelmoTheme& theme, Window& window, WorkspaceCx& cx) {
    // `a` is null when there is no account state; the text then ends at "Not synced yet" and the
    // button stays enabled.
    const bool syncing = a && a->syncing;
    Div status = div().flex_row().items_center().gap(rem(0.4375f)).text_size(rem(0.78125f)).text_color(theme.color(7));
    if (syncing) {
        // The cases are ordered by urgency: a running sync hides the last error, and an error
        // hides the time of an earlier report, so a failed sync does not read as "Synced".
        status.child(ui::spinner(13, theme.color(7), window)).child("Syncing\u2026");
    } else if (a && a->last_sync_error) {
        status.child(div().max_w(rem(16.25f)).min_w(px(0)).text_color(kRed).truncate().child(*a->last_sync_error));
    } else if (a && a->last_sync_report) {
        // Changes only the precision of the time, not its clock, to the system clock's own
        // duration.
        const auto at = std::chrono::time_point_cast<std::chrono::system_clock::duration>(a->last_sync_report->at);
        status.child("Synced " + ui::format_time_ago(at));
    } else {
        status.child("Not synced yet");
    }
    return AnyElement(div()
                          .id("set-account-sync")
                          .flex_row()
                          .items_center()
                          .gap(rem(0.625f))
                          .child(std::move(status).id("set-account-sync-status"))
                          .child(account_button("set-sync", "Sync now", "refresh", SshButtonVariant::Secondary, !syncing,
                                                theme, cx, [](Workspace& w, Window&, WorkspaceCx&) {
                                                    w.ssh_workspace.update([](SshWorkspace& s, SshCx& scx) {
                                                        // The button is disabled while a sync runs, going by
                                                        // the state at the last render.
                                                        sync_vault(s, true, scx);
                                                    });
                                                })));
}

AnyElement two_factor_control(const vault::StatusUnlocked& account, const ui::KelmoTheme& theme, WorkspaceCx& cx) {
    // Checked before the server, so an account with two-factor on shows the badge even without a
    // server URL. There is no control here to turn it off.
    if (account.totp_enabled) return AnyElement(ssh_badge("ON", kGreen, white(), "check").id("set-totp-on"));
    if (!account.server_url)
        return AnyElement(div().text_size(rem(0.78125f)).text_color(theme.color(7)).child("Needs a sync server"));
    return account_button("set-totp", "Turn on", "shield-lock", SshButtonVariant::Secondary, true, theme, cx,
                          [](Workspace& w, Window& win, WorkspaceCx& c) {
                              // The switch to SSH mode comes first, so that the setup begins with
                              // the settings window closed and the SSH workspace in view.
                              to_ssh_mode(w, win, c);
                              w.ssh_workspace.update([&](SshWorkspace& s, SshCx& scx) { begin_two_factor_setup(s, win, scx); });
                          });
}

}  // namespace

// Zero means no auto-lock, and only exactly 60 is put in hours: 15 gives "15 min" and 120 would
// give "120 min".
std::string auto_lock_label(std::uint32_t minutes) {
    if (minutes == 0) return "Never";
    if (minutes == 60) return "1 hour";
    return fmt::format("{} min", minutes);
}

std::string account_server_label(const std::optional<std::string>& server_url, std::string_view cloud_url) {
    if (!server_url) return "This PC only";
    // Trailing slashes are dropped from both sides before comparing, so a URL that differs only by
    // a final slash still counts as the cloud. The scheme is part of the comparison.
    std::string_view bare = *server_url;
    while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
    while (!cloud_url.empty() && cloud_url.back() == '/') cloud_url.remove_suffix(1);
    if (bare == cloud_url) return "Kelmo Cloud";
    // Starts again from the full URL, so only the scheme is removed and a trailing slash stays
    // visible.
    std::string_view shown = *server_url;
    while (shown.starts_with("https://")) shown.remove_prefix(8);
    while (shown.starts_with("http://")) shown.remove_prefix(7);
    return std::string(shown);
}

void set_auto_lock(Workspace& ws, std::uint32_t minutes, Window&, WorkspaceCx& cx) {
    ws.settings_state.open_settings_dropdown.reset();
    // Filled inside the update below and shown after it, because the toast belongs to the outer
    // workspace and its context.
    std::optional<std::string> failure;
    ws.ssh_workspace.update([&](SshWorkspace& ssh, SshCx& scx) {
        // Set before saving, and not rolled back if the save fails: the new value stays in memory
        // while the toast reports that it was not written.
        ssh.prefs.auto_lock_mins = minutes;
        if (auto saved = serialize_ssh_prefs(ssh.prefs, ssh.prefs_path); !saved)
            failure = "Saving preferences failed: " + saved.error().chain();
        scx.notify();
    });
    if (failure) ws.show_error_toast(cx, std::move(*failure));
    cx.notify();
}

void render_settings_account(Workspace& ws, std::vector<SettingsRow>& rows, Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const SshWorkspace& ssh = ws.ssh_workspace.read();
    auto add = [&](std::string group, std::string title, std::optional<std::string> desc, AnyElement control) {
        rows.push_back(settings_row(ss::Account, std::move(group), std::move(title), std::move(desc), std::move(control)));
    };
    // Points into the SSH workspace's status, so it is good only during this render. The click
    // handlers do not capture it; they look at the workspace again when they run.
    const auto* account = std::get_if<vault::StatusUnlocked>(&ssh.vault_status);
    if (!account) {
        // Any status other than locked or unlocked is offered as signing in.
        const bool locked = std::holds_alternative<vault::StatusLocked>(ssh.vault_status);
        add("Account", "Vault", locked ? "Unlock it to manage your account" : "Sign in to sync your hosts and keys",
            account_button("set-vault-open", locked ? "Unlock" : "Sign in", "lock-open", SshButtonVariant::Secondary, true,
                           theme, cx, to_ssh_mode));
        return;
    }
    // A name of only white space counts as none; the email then serves as both title and
    // description.
    const bool named = !core::trim_whitespace(account->name).empty();
    add("Account", named ? account->name : account->email, account->email, AnyElement(div()));
    add("Account", "Key fingerprint", "Teammates compare this before confirming you",
        AnyElement(ssh_mono_value(account->key_fingerprint, theme)));
    // The choices are minutes, with 0 last as "Never". auto_lock_label words them, and a pick goes
    // through set_auto_lock, which also closes the dropdown.
    add("Security", "Auto-lock", "Locks the vault when you step away",
        settings_dropdown_of<std::uint32_t>(
            ws, "autolock", ssh.prefs.auto_lock_mins, {5, 15, 30, 60, 0}, auto_lock_label,
            [](Workspace& w, std::uint32_t v, Window& win, WorkspaceCx& c) { set_auto_lock(w, v, win, c); }, window, cx));
    add("Security", "Two-factor", "Asked when signing in on a new device", two_factor_control(*account, theme, cx));
    // The lock's bound keystroke, as the palette and the profile menu name it
    // (Ctrl+L is only its fallback).
    add("Security", "Lock now", "Also Ctrl+Shift+L in SSH",
        account_button("set-lock", "Lock", "lock", SshButtonVariant::Secondary, true, theme, cx,
                       [](Workspace& w, Window& win, WorkspaceCx& c) {
                           w.close_settings(win, c);
                           w.ssh_workspace.update([](SshWorkspace& s, SshCx& scx) {
                               // The status is tested again because the vault may have been locked
                               // between the render and the click. The reload follows in either
                               // case, after the lock, so that the workspace does not keep what it
                               // held from before.
                               if (s.vault && std::holds_alternative<vault::StatusUnlocked>(s.vault_status)) s.vault->lock();
                               s.reload_from_vault();
                               scx.notify();
                           });
                       }));
    add("Sync", "Server",
        account->server_url ? std::nullopt : std::optional<std::string>("Your vault stays encrypted on this PC"),
        server_value(account->server_url, cloud_server_url(ssh), theme));
    // A vault without a server has nothing to sync with, so it gets no status row and no "Sync
    // now" button.
    if (account->server_url) add("Sync", "Status", std::nullopt, sync_status(find_account_state(ssh), theme, window, cx));
    // The click does not sign out by itself: it opens the SignOut sheet, after moving to SSH mode,
    // where that sheet lives.
    add("Sign out", "Sign out", "Erases this PC's copy of the vault",
        account_button("set-signout", "Sign out", "logout", SshButtonVariant::Danger, true, theme, cx,
                       [](Workspace& w, Window& win, WorkspaceCx& c) {
                           to_ssh_mode(w, win, c);
                           w.ssh_workspace.update(
                               [&](SshWorkspace& s, SshCx& scx) { s.open_sheet(OpenSheet{SshSheet::SignOut}, win, scx); });
                       }));
}

}  // namespace kelmo::app
