#include "app/ssh/account/account_sync.h"

#include "app/ssh/account/avatar_decoder.h"
#include "app/ssh/org/org_loading.h"
#include "app/ssh/vault_task.h"
#include "core/blocking.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "vault/avatar_refresh.h"

namespace kelmo::app {

namespace {

void refresh_picture(SshWorkspace& ws, gui::Context<SshWorkspace>& cx) {
    AccountState& a = account_state(ws);
    a.last_picture_refresh = std::chrono::steady_clock::now();
    // Without a vault handle the completion runs at once and clears the mark again.
    spawn_vault_task(
        ws, [](vault::Vault& v) { return vault::refresh_avatar_blocking(v, decode_avatar); },
        [](SshWorkspace& w, Status done, gui::Context<SshWorkspace>&) {
            // A failed refresh is tried again after the next successful pass. A stored picture wakes the
            // vault watcher, whose reload shows it.
            if (!done) account_state(w).last_picture_refresh.reset();
        },
        cx);
}

}  // namespace

bool picture_refresh_due(bool manual, std::optional<std::chrono::steady_clock::time_point> last,
                         std::chrono::steady_clock::time_point now) {
    if (manual || !last) return true;
    return std::chrono::duration_cast<std::chrono::seconds>(now - *last) >= kPictureRefreshPeriod;
}

void sync_vault(SshWorkspace& ws, bool manual, gui::Context<SshWorkspace>& cx) {
    AccountState& a = account_state(ws);
    const auto* unlocked = std::get_if<vault::StatusUnlocked>(&ws.vault_status);
    if (!unlocked || a.syncing) return;
    if (!manual && !unlocked->server_url) return;
    a.syncing = true;
    cx.notify();
    spawn_vault_task(
        ws, [](vault::Vault& v) { return vault::sync_blocking(v); },
        [manual](SshWorkspace& w, Result<vault::SyncReport> done, gui::Context<SshWorkspace>& c) {
            on_sync_finished(w, manual, std::move(done), c);
        },
        cx);
}

void on_sync_finished(SshWorkspace& ws, bool manual, Result<vault::SyncReport> outcome, gui::Context<SshWorkspace>& cx) {
    AccountState& a = account_state(ws);
    a.syncing = false;
    cx.notify();
    if (!outcome) {
        a.last_sync_error = outcome.error().chain();
        if (manual) cx.emit(SshNotice::failure("Sync failed: " + *a.last_sync_error));
        return;
    }
    a.last_sync_report = *outcome;
    a.synced_once = true;
    // The service's version replaced an edit it refused, which now lives on only in its local copy. Said
    // after automatic passes too: nothing else would tell the user their edit moved.
    if (const auto notice = vault::local_copies_notice(*outcome)) cx.emit(SshNotice::done(*notice));
    const auto* unlocked = std::get_if<vault::StatusUnlocked>(&ws.vault_status);
    const bool server_account = unlocked && unlocked->server_url;
    if (server_account && picture_refresh_due(manual, a.last_picture_refresh, std::chrono::steady_clock::now()))
        refresh_picture(ws, cx);
    // No reload here: a pass that changed what the views show wakes the vault watcher, which reloads.
    load_organizations(ws, cx);
    a.last_sync_error.reset();
    if (manual) cx.emit(SshNotice::done("Synced"));
}

}  // namespace kelmo::app
