#include "app/ssh/tasks/standing_tasks.h"

#include <algorithm>
#include <variant>

#include "app/ssh/account/account_sync.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tasks/unlock_follow_up.h"
#include "core/blocking.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "platform/file_watch.h"

namespace kelmo::app {

namespace {

using Cx = gui::Context<SshWorkspace>;

core::Task<> watch_vault(vault::ChangeWatcher changes, gui::WeakEntity<SshWorkspace> self) {
    // Changes made while a reload runs are merged into the next one.
    while (co_await changes.changed()) {
        (void)changes.borrow_and_update();
        if (!self.update([](SshWorkspace& ws, Cx& cx) {
                reload_and_follow(ws, cx);
                cx.notify();
            }))
            co_return;
    }
}

// Another copy of Kelmo on the data folder writes vault.json without a word to this one: a changed file is
// taken in, and the vault's change wakes the watcher above.
core::Task<> watch_vault_file(std::shared_ptr<vault::Vault> vault, gui::WeakEntity<SshWorkspace> self) {
    platform::FilePoller file({vault->with_state([](const vault::VaultState& st) { return st.dir; }) / vault::kStoreFileName});
    for (;;) {
        co_await core::sleep_for(kVaultFilePoll);
        // Only for the workspace's own vault: a workspace without it has nothing to take the file into.
        bool own = false;
        if (!self.update([&](SshWorkspace& ws, Cx&) { own = ws.vault == vault; })) co_return;
        if (!file.poll() || !own) continue;
        auto reload = core::spawn_blocking([vault] { return vault->reload_if_changed(); });
        (void)co_await std::move(reload);
    }
}

// The first pass comes one period after start-up, not at it.
core::Task<> sync_tick(gui::WeakEntity<SshWorkspace> self) {
    for (;;) {
        co_await core::sleep_for(kSyncTickPeriod);
        if (!self.update([](SshWorkspace& ws, Cx& cx) { sync_vault(ws, false, cx); })) co_return;
    }
}

core::Task<> idle_tick(gui::WeakEntity<SshWorkspace> self) {
    for (;;) {
        co_await core::sleep_for(kIdleTick);
        const bool alive = self.update([](SshWorkspace& ws, Cx& cx) {
            run_idle_check(ws, idle_time(ws, cx.app().now()), cx);
        });
        if (!alive) co_return;
    }
}

}  // namespace

bool idle_lock_due(std::uint32_t auto_lock_mins, bool unlocked, bool demo, std::chrono::nanoseconds idle) {
    if (auto_lock_mins == 0 || !unlocked || demo) return false;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
    return whole >= static_cast<std::int64_t>(auto_lock_mins) * 60;
}

std::chrono::nanoseconds idle_time(const SshWorkspace& ws, std::chrono::nanoseconds now) {
    return now > ws.last_activity ? now - ws.last_activity : std::chrono::nanoseconds::zero();
}

void run_idle_check(SshWorkspace& ws, std::chrono::nanoseconds idle, Cx& cx) {
    const bool unlocked = std::holds_alternative<vault::StatusUnlocked>(ws.vault_status);
    if (!idle_lock_due(ws.prefs.auto_lock_mins, unlocked, ws.demo, idle)) return;
    if (ws.vault) {
        ws.vault->lock();
    } else {
        // Nothing else would change the record, and the next tick would lock again.
        const auto& was = std::get<vault::StatusUnlocked>(ws.vault_status);
        ws.vault_status = vault::StatusLocked{was.email, was.server_url};
    }
    // Through the follow-up, so the lock is marked and the next unlock is followed.
    reload_and_follow(ws, cx);
    cx.emit(SshNotice::done("Locked after inactivity"));
    cx.notify();
}

void start_standing_tasks(SshWorkspace& ws, Cx& cx) {
    if (ws.standing_started) return;
    ws.standing_started = true;
    if (ws.vault) {
        ws.standing_tasks.add(cx.spawn([changes = ws.vault->subscribe_changes()](gui::WeakEntity<SshWorkspace> self,
                                                                                  gui::AsyncApp) mutable {
            return watch_vault(std::move(changes), std::move(self));
        }));
        ws.standing_tasks.add(cx.spawn([vault = ws.vault](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) {
            return watch_vault_file(vault, std::move(self));
        }));
    }
    ws.standing_tasks.add(
        cx.spawn([](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) { return sync_tick(std::move(self)); }));
    ws.standing_tasks.add(
        cx.spawn([](gui::WeakEntity<SshWorkspace> self, gui::AsyncApp) { return idle_tick(std::move(self)); }));
}

}  // namespace kelmo::app
