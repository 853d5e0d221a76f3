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
#include "core/oneshot.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

// Finished tasks leave their handles behind; dropping them keeps the list as
// long as the work in flight instead of growing with every save.
inline void drop_finished_tasks(std::vector<core::JoinHandle<>>& tasks) {
    std::erase_if(tasks, [](const core::JoinHandle<>& task) { return task.is_finished(); });
}

// Runs `fn` on the blocking pool. Work that ends without a result (an error
// escaped it) yields "the task was cancelled", so a completion always runs and
// clears its busy marks. Make the task a named value before awaiting it: GCC
// destroys a temporary argument of a coroutine inside co_await twice.
// (An outcome that cannot hold an error lets the escaped one through.)
template <class F>
auto blocking_outcome(F fn) -> core::Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if constexpr (!std::is_constructible_v<R, Error>) {
        co_return co_await core::spawn_blocking(std::move(fn));
    } else {
        std::optional<R> out;
        try {
            out.emplace(co_await core::spawn_blocking(std::move(fn)));
        } catch (...) {
            // Contained here; reported below.
        }
        if (!out) co_return R(Error("the task was cancelled"));
        co_return std::move(*out);
    }
}

// Runs `work` as a task on the runtime. Work that ends without a result (an
// error escaped it, or the runtime dropped it) yields "the task was
// cancelled", so a completion always runs. The work runs to its end even when
// the awaiting task is dropped (a closed window never cuts a remote change
// short). Name the task before awaiting it, as with blocking_outcome.
template <class R>
auto runtime_outcome(core::Task<R> work) -> core::Task<R> {
    auto [sent, got] = core::oneshot<R>();
    auto contained = [](core::Task<R> inner, core::OneshotSender<R> tx) -> core::Task<> {
        std::optional<R> out;
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            // Contained here; reported below.
        }
        tx.send(out ? std::move(*out) : R(Error("the task was cancelled")));
    };
    core::spawn(core::background_executor(), contained(std::move(work), std::move(sent))).detach();
    std::optional<R> out = co_await got;
    if (!out) co_return R(Error("the task was cancelled"));
    co_return std::move(*out);
}

// Runs `work(vault)` on the blocking pool; `done(ws, outcome, cx)` gets its
// outcome on the UI thread unless the workspace is gone by then. Without a
// vault handle it gets "the vault isn't open" at once, inside this call.
template <class Work, class Done>
void spawn_vault_task(SshWorkspace& ws, Work work, Done done, gui::Context<SshWorkspace>& cx) {
    using R = std::invoke_result_t<Work&, vault::Vault&>;
    if (!ws.vault) {
        if constexpr (std::is_constructible_v<R, Error>) done(ws, R(Error("the vault isn't open")), cx);
        return;
    }
    auto handle = ws.vault;
    drop_finished_tasks(ws.vault_tasks);
    ws.vault_tasks.push_back(cx.spawn(
        [handle, work = std::move(work), done = std::move(done)](gui::WeakEntity<SshWorkspace> self,
                                                                gui::AsyncApp) mutable -> core::Task<> {
            auto job = blocking_outcome([handle, work]() mutable { return work(*handle); });
            R out = co_await std::move(job);
            (void)self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
                done(w, std::move(out), c);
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
            auto job = blocking_outcome([handle, work]() mutable { return work(*handle); });
            R out = co_await std::move(job);
            (void)self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
                if (!out) c.emit(SshNotice{label + " failed: " + out.error().chain()});
                else done(w, std::move(out), c);
                c.notify();
            });
        }));
}

}  // namespace kelmo::app
