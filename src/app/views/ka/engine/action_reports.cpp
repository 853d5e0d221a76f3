/*
 * Turns the outcome of a finished cluster action into what the user sees. The finishers for a
 * single object build a success text and a failure prefix and pass both to one shared helper,
 * which picks the toast and asks for a new snapshot only on success. The bulk restart goes its own
 * way, because its outcome is a pair of counts and part of the work may have succeeded.
 */
#include "app/views/ka/engine/action_reports.h"

#include <fmt/format.h>

#include "app/workspace/workspace.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

// Success reloads the snapshot; a failure leaves the tables as they are.
void report(Workspace& ws, gui::Context<Workspace>& cx, const Status& outcome, std::string ok, const char* failed) {
    if (outcome) {
        ws.show_toast(cx, std::move(ok));
        ws.load_snapshot(cx);
    } else {
        ws.show_error_toast(cx, fmt::format("{}: {}", failed, outcome.error().chain()));
    }
    cx.notify();
}

}  // namespace

void finish_trigger_job(Workspace& ws, gui::Context<Workspace>& cx, const Result<std::string>& job) {
    // A failed job has no name to read, so its success text stays empty. Both texts are evaluated
    // before the helper looks at the outcome.
    report(ws, cx, job ? Status{} : Status(job.error()), job ? fmt::format("Started job `{}`", *job) : std::string(),
           "Run failed");
}

void finish_cordon(Workspace& ws, gui::Context<Workspace>& cx, const std::string& node, bool cordon,
                   const Status& outcome) {
    report(ws, cx, outcome, fmt::format("{} `{}`", cordon ? "Cordoned" : "Uncordoned", node), "Cordon failed");
}

void finish_suspend(Workspace& ws, gui::Context<Workspace>& cx, const std::string& name, bool suspend,
                    const Status& outcome) {
    report(ws, cx, outcome, fmt::format("{} `{}`", suspend ? "Suspended" : "Resumed", name), "Suspend failed");
}

void finish_scale(Workspace& ws, gui::Context<Workspace>& cx, const std::string& name, std::int32_t replicas,
                  const Status& outcome) {
    report(ws, cx, outcome, fmt::format("Scaled `{}` to {} replicas", name, replicas), "Scale failed");
}

void finish_restart(Workspace& ws, gui::Context<Workspace>& cx, const std::string& name, const Status& outcome) {
    report(ws, cx, outcome, fmt::format("Triggered rolling restart for `{}`", name), "Restart failed");
}

void finish_bulk_restart(Workspace& ws, gui::Context<Workspace>& cx, std::size_t succeeded, std::size_t total) {
    // With 3 of 5 restarted the title reads "Restarted 3/5 (2 failed)". The subtraction is
    // unsigned, so succeeded must not exceed total.
    const bool all = succeeded == total;
    const std::string title = all ? fmt::format("Triggered rollout restart for {} workloads", succeeded)
                                  : fmt::format("Restarted {}/{} ({} failed)", succeeded, total, total - succeeded);
    // Any restart that failed makes the whole report a failure.
    ws.show_toast(cx, title, std::nullopt, "restart", all ? ToastKind::Done : ToastKind::Failure);
    // Reloaded after failures too, since the workloads that did restart have changed.
    ws.load_snapshot(cx);
    cx.notify();
}

}  // namespace kelmo::app
