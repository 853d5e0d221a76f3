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
    if (!ws.vault) {
        a.last_picture_refresh.reset();
        return;
    }
    auto handle = ws.vault;
    ws.vault_tasks.push_back(cx.spawn([handle](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) -> core::Task<> {
        auto job = blocking_outcome([handle] { return vault::refresh_avatar_blocking(*handle, decode_avatar); });
        Status done = co_await std::move(job);
        (void)self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
            // A failed refresh is tried again after the next successful pass.
            if (!done) account_state(w).last_picture_refresh.reset();
            else w.reload_from_vault();
            c.notify();
        });
    }));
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
    if (!ws.vault) {
        on_sync_finished(ws, manual, Error("the vault isn't open"), cx);
        return;
    }
    auto handle = ws.vault;
    ws.vault_tasks.push_back(cx.spawn([handle, manual](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) -> core::Task<> {
        auto job = blocking_outcome([handle] { return vault::sync_blocking(*handle); });
        Result<vault::SyncReport> done = co_await std::move(job);
        (void)self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
            on_sync_finished(w, manual, std::move(done), c);
            c.notify();
        });
    }));
}

void on_sync_finished(SshWorkspace& ws, bool manual, Result<vault::SyncReport> outcome, gui::Context<SshWorkspace>& cx) {
    AccountState& a = account_state(ws);
    a.syncing = false;
    cx.notify();
    if (!outcome) {
        a.last_sync_error = outcome.error().chain();
        if (manual) cx.emit(SshNotice{"Sync failed: " + *a.last_sync_error});
        return;
    }
    a.last_sync_report = *outcome;
    a.synced_once = true;
    if (const auto notice = vault::local_copies_notice(*outcome)) cx.emit(SshNotice{*notice});
    const auto* unlocked = std::get_if<vault::StatusUnlocked>(&ws.vault_status);
    const bool server_account = unlocked && unlocked->server_url;
    if (server_account && picture_refresh_due(manual, a.last_picture_refresh, std::chrono::steady_clock::now()))
        refresh_picture(ws, cx);
    ws.reload_from_vault();
    load_organizations(ws, cx);
    a.last_sync_error.reset();
    if (manual) cx.emit(SshNotice{"Synced"});
}

}  // namespace kelmo::app
