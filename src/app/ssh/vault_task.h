#pragma once
// Work the SSH workspace waits for, off the UI thread: a vault call on the
// blocking pool or a task on the runtime. Its outcome comes back over a
// one-shot channel to a detached foreground task, which runs the completion
// inside one update of the workspace and redraws it; when the workspace is
// gone the outcome is dropped silently. Nothing cancels the work.
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tasks/progress_pump.h"
#include "core/channel.h"
#include "core/oneshot.h"
#include "core/runtime.h"
#include "core/task.h"
#include "gui/async_app.h"
#include "gui/context.h"

namespace kelmo::app {

// An operation's outcome: a value of its own type or an error. Every ending,
// the refused and the cancelled ones too, reaches the completion as an error,
// so only a type that can hold one is accepted.
template <class R>
concept TaskOutcome = std::is_constructible_v<R, Error> && std::move_constructible<R>;

// The receiver's side of one operation. A channel closed empty (an error
// escaped the work, or the runtime dropped it) yields "the task was cancelled".
// Name the returned task before awaiting it: GCC destroys a temporary argument
// of a coroutine inside co_await twice.
template <TaskOutcome R>
core::Task<R> received_outcome(core::OneshotReceiver<R> rx) {
    std::optional<R> got = co_await rx;
    if (!got) co_return R(Error("the task was cancelled"));
    co_return std::move(*got);
}

// Runs `fn()` on the blocking pool and sends its outcome. An exception that
// escapes `fn` drops the sender unsent.
template <class F>
    requires TaskOutcome<std::invoke_result_t<F&>>
core::OneshotReceiver<std::invoke_result_t<F&>> start_blocking(F fn) {
    using R = std::invoke_result_t<F&>;
    auto [tx, rx] = core::oneshot<R>();
    struct Job {
        F fn;
        std::optional<core::OneshotSender<R>> tx;
    };
    // std::function needs a copyable closure; the work itself may be move-only.
    auto job = std::make_shared<Job>(Job{std::move(fn), std::move(tx)});
    core::spawn_blocking(std::function<void()>([job] {
        try {
            job->tx->send(job->fn());
        } catch (...) {
            job->tx.reset();  // closes the channel empty
        }
    }));
    return std::move(rx);
}

// Runs `work` as a task on the runtime and sends its outcome; the same ending
// without a result as start_blocking. The work runs to its end even when the
// receiver is gone (a closed window never cuts a remote change short).
template <TaskOutcome R>
core::OneshotReceiver<R> start_runtime(core::Task<R> work) {
    auto [tx, rx] = core::oneshot<R>();
    auto run = [](core::Task<R> inner, core::OneshotSender<R> sent) -> core::Task<> {
        std::optional<R> out;
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            co_return;  // dropping `sent` closes the channel empty
        }
        sent.send(std::move(*out));
    };
    core::spawn(core::background_executor(), run(std::move(work), std::move(tx))).detach();
    return std::move(rx);
}

// Blocking work awaited from a task: its outcome, or "the task was cancelled".
template <class F>
auto blocking_outcome(F fn) {
    return received_outcome(start_blocking(std::move(fn)));
}

// Runtime work awaited from a task: its outcome, or "the task was cancelled".
template <TaskOutcome R>
core::Task<R> runtime_outcome(core::Task<R> work) {
    return received_outcome(start_runtime(std::move(work)));
}

// The foreground task of one operation: waits for the outcome, then, while the
// workspace lives, runs `done(ws, outcome, cx)` in one update and redraws. It
// is detached; the executor owns it until it ends.
template <TaskOutcome R, class Done>
void await_outcome(SshWorkspace& ws, core::OneshotReceiver<R> rx, Done done, gui::Context<SshWorkspace>& cx) {
    ++ws.outcomes_awaited;
    cx.spawn([rx = std::move(rx), done = std::move(done)](gui::WeakEntity<SshWorkspace> self,
                                                          gui::AsyncApp) mutable -> core::Task<> {
          auto waiting = received_outcome(std::move(rx));
          R out = co_await std::move(waiting);
          (void)self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
              --w.outcomes_awaited;
              done(w, std::move(out), c);
              c.notify();
          });
      }).detach();
}

// Runs `work(vault)` on the blocking pool with a clone of the vault handle;
// `done(ws, outcome, cx)` gets its outcome on the UI thread unless the
// workspace is gone by then. Without a vault handle it gets "the vault isn't
// open" at once, inside this call, and nothing is started.
template <class Work, class Done>
    requires TaskOutcome<std::invoke_result_t<Work&, vault::Vault&>>
void spawn_vault_task(SshWorkspace& ws, Work work, Done done, gui::Context<SshWorkspace>& cx) {
    using R = std::invoke_result_t<Work&, vault::Vault&>;
    if (!ws.vault) {
        done(ws, R(Error("the vault isn't open")), cx);
        return;
    }
    auto job = start_blocking([handle = ws.vault, work = std::move(work)]() mutable { return work(*handle); });
    await_outcome(ws, std::move(job), std::move(done), cx);
}

// A vault operation whose failure, whichever way it comes, is the toast
// "{label} failed: " and the error; `done` gets only a success.
template <class Work, class Done>
void spawn_labelled_vault_task(SshWorkspace& ws, std::string label, Work work, Done done,
                               gui::Context<SshWorkspace>& cx) {
    spawn_vault_task(
        ws, std::move(work),
        [label = std::move(label), done = std::move(done)](SshWorkspace& w, auto out, gui::Context<SshWorkspace>& c) mutable {
            if (!out) c.emit(SshNotice::failure(label + " failed: " + out.error().chain()));
            else done(w, std::move(out), c);
        },
        cx);
}

// A plain function as a runtime task (for spawn_background_task), for work that is not a vault call.
template <class Fn>
core::Task<std::invoke_result_t<Fn&>> runtime_task(Fn fn) {
    co_return fn();
}

// Runs `work` (which holds its inputs) as a task on the runtime; `done` as
// with spawn_vault_task. There is no vault check: starters check their own
// preconditions.
template <TaskOutcome R, class Done>
void spawn_background_task(SshWorkspace& ws, core::Task<R> work, Done done, gui::Context<SshWorkspace>& cx) {
    await_outcome(ws, start_runtime(std::move(work)), std::move(done), cx);
}

// Runs `fn()` (file or parsing work that holds its inputs) on the blocking
// pool; `done` as with spawn_vault_task.
template <class F, class Done>
void spawn_blocking_task(SshWorkspace& ws, F fn, Done done, gui::Context<SshWorkspace>& cx) {
    await_outcome(ws, start_blocking(std::move(fn)), std::move(done), cx);
}

// Applies the newest queued report, `apply(ws, report, cx)` in one update of
// the workspace followed by a redraw, at most once every 50 ms; ends when the
// channel closes or the workspace is gone. Holds only a weak handle to it.
template <class Report, class Apply>
void spawn_progress_pump(gui::WeakEntity<SshWorkspace> self, core::Executor& foreground,
                         core::Receiver<Report> reports, Apply apply) {
    std::function<bool(Report)> step = [self = std::move(self), apply = std::move(apply)](Report report) mutable {
        return self.update([&](SshWorkspace& w, gui::Context<SshWorkspace>& c) {
            apply(w, std::move(report), c);
            c.notify();
        });
    };
    core::spawn(foreground, pump_progress<Report>(std::move(reports), std::move(step))).detach();
}

template <class Report, class Apply>
void spawn_progress_pump(core::Receiver<Report> reports, Apply apply, gui::Context<SshWorkspace>& cx) {
    spawn_progress_pump(cx.weak_entity(), cx.app().foreground_executor(), std::move(reports), std::move(apply));
}

}  // namespace kelmo::app
