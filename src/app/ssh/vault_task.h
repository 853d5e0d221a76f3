#pragma once
// Work on the open vault off the UI thread, with its outcome handed back to
// the SSH workspace.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ssh/ssh_workspace.h"
#include "core/blocking.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

// Finished tasks leave their handles behind; dropping them keeps the list as
// long as the work in flight instead of growing with every save.
inline void drop_finished_tasks(std::vector<core::JoinHandle<>>& tasks) {
    std::erase_if(tasks, [](const core::JoinHandle<>& task) { return task.is_finished(); });
}

// Runs `work(vault)` on the blocking pool; `done(ws, outcome, cx)` gets its
// outcome on the UI thread unless the workspace is gone by then. An outcome
// that can carry an error gets "the vault isn't open" at once without a vault,
// and "the task was cancelled" when the work ends without a result, so a busy
// flag set by the caller is always cleared.
template <class Work, class Done>
void spawn_vault_task(SshWorkspace& ws, Work work, Done done, gui::Context<SshWorkspace>& cx) {
    using R = std::invoke_result_t<Work&, vault::Vault&>;
    constexpr bool carries_error = std::is_constructible_v<R, Error>;
    if constexpr (carries_error) {
        if (!ws.vault) {
            done(ws, R(Error("the vault isn't open")), cx);
            cx.notify();
            return;
        }
    }
    auto handle = ws.vault;
    drop_finished_tasks(ws.vault_tasks);
    ws.vault_tasks.push_back(cx.spawn(
        [handle, work = std::move(work), done = std::move(done)](gui::WeakEntity<SshWorkspace> self,
                                                                gui::AsyncApp) mutable -> core::Task<> {
            auto job = core::spawn_blocking([handle, work]() mutable { return work(*handle); });
            std::optional<R> out;
            if constexpr (carries_error) {
                try {
                    out.emplace(co_await std::move(job));
                } catch (...) {
                    out.emplace(Error("the task was cancelled"));
                }
            } else {
                out.emplace(co_await std::move(job));
            }
            (void)self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
                done(w, std::move(*out), c);
                c.notify();
            });
        }));
}

// Work that reports its own failure as "{label} failed: " and the error: at
// once without a vault handle ("the vault isn't open"), and as "the task was
// cancelled" when the operation ends without a result. `done(ws, outcome, cx)`
// gets a success on the UI thread unless the workspace is gone by then.
template <class Work, class Done>
void spawn_labelled_vault_task(SshWorkspace& ws, std::string label, Work work, Done done,
                               gui::Context<SshWorkspace>& cx) {
    using R = std::invoke_result_t<Work&, vault::Vault&>;
    if (!ws.vault) {
        cx.emit(SshNotice{label + " failed: the vault isn't open"});
        return;
    }
    auto handle = ws.vault;
    drop_finished_tasks(ws.vault_tasks);
    ws.vault_tasks.push_back(cx.spawn(
        [handle, label, work = std::move(work), done = std::move(done)](gui::WeakEntity<SshWorkspace> self,
                                                                       gui::AsyncApp) mutable -> core::Task<> {
            auto job = core::spawn_blocking([handle, work]() mutable { return work(*handle); });
            R out = Error("the task was cancelled");
            try {
                out = co_await std::move(job);
            } catch (...) {
                // A job that ended without a result is reported as cancelled.
            }
            (void)self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
                if (!out) c.emit(SshNotice{label + " failed: " + out.error().chain()});
                else done(w, std::move(out), c);
                c.notify();
            });
        }));
}

}  // namespace kelmo::app
