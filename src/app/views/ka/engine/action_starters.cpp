/*
 * Builds the background job for each confirmed action and pairs it with the finisher that reports
 * its outcome. The acting context is passed by value and moved or copied into the job, so a later
 * switch in the window does not redirect it. The scale and restart entry points test the read-only
 * switch first; the cordon, suspend and job trigger starters make no such test themselves. The
 * bulk restart starts all its targets together and reports only counts.
 */
#include "app/views/ka/engine/action_starters.h"

#include <fmt/format.h>

#include "app/views/ka/engine/action_reports.h"
#include "app/views/ka/engine/result_task.h"
#include "app/workspace/workspace.h"
#include "kube/actions/cronjob_trigger.h"
#include "kube/actions/object_patches.h"
#include "kube/rollout_restart.h"

namespace kelmo::app {

namespace {

struct RestartCounts {
    std::size_t succeeded = 0;
    std::size_t total = 0;
};

// Spawns every restart before awaiting the first, so that they can overlap instead of running one
// after another.
core::Task<RestartCounts> restart_workloads_task(std::vector<ActionTarget> targets, ActingContext context) {
    std::vector<core::JoinHandle<Status>> running;
    running.reserve(targets.size());
    for (auto& t : targets) {
        auto one = kube::rollout_restart(context.name, context.demo, t.kind, t.ns.value_or("default"), t.name);
        running.push_back(core::spawn(core::background_executor(), std::move(one)));
    }
    RestartCounts counts{0, targets.size()};
    for (auto& handle : running) {
        std::optional<Status> done = co_await handle;
        // An empty optional carries no status and is left out just like an error status: two
        // successes, one error and one empty result give 2 of 4.
        if (done && *done) ++counts.succeeded;
    }
    co_return counts;
}

}  // namespace

ActingContext acting_context(const Workspace& ws) {
    // A workspace without contexts counts as demo, and the second test is then not evaluated.
    return ActingContext{ws.acting_context_name(), ws.contexts.empty() || ws.acting_context_is_demo()};
}

ActingContext row_acting_context(const Workspace& ws, const std::string& key) {
    return ActingContext{ws.row_context_name(key), ws.row_context_is_demo(key)};
}

void spawn_cordon(gui::Context<Workspace>& cx, ActingContext context, std::string node, bool cordon) {
    // The node name is passed without a move because the closure below needs it again for the
    // report.
    auto job = kube::set_node_unschedulable(std::move(context.name), node, context.demo, cordon);
    spawn_result_task(cx, std::move(job), [node, cordon](Workspace& w, gui::Context<Workspace>& c, Status outcome) {
        finish_cordon(w, c, node, cordon, outcome);
    });
}

void spawn_suspend(gui::Context<Workspace>& cx, ActingContext context, std::string ns, std::string name, bool suspend) {
    auto job = kube::set_cronjob_suspend(std::move(context.name), std::move(ns), name, context.demo, suspend);
    spawn_result_task(cx, std::move(job), [name, suspend](Workspace& w, gui::Context<Workspace>& c, Status outcome) {
        finish_suspend(w, c, name, suspend, outcome);
    });
}

void spawn_trigger_job(gui::Context<Workspace>& cx, ActingContext context, std::string ns, std::string name) {
    auto job = kube::trigger_cronjob(std::move(context.name), std::move(ns), std::move(name), context.demo);
    spawn_result_task(cx, std::move(job), [](Workspace& w, gui::Context<Workspace>& c, Result<std::string> outcome) {
        finish_trigger_job(w, c, outcome);
    });
}

void scale_resource(Workspace& ws, gui::Context<Workspace>& cx, ActingContext context, kube::ResourceKind kind,
                    std::string ns, std::string name, std::int32_t replicas) {
    // The test reads context.name, so it has to come before the move into the job.
    if (ws.is_read_only(cx, context.name)) {
        ws.show_error_toast(cx, "Read-only");
        return;
    }
    auto job = kube::scale_workload(std::move(context.name), context.demo, kind, std::move(ns), name, replicas);
    spawn_result_task(cx, std::move(job), [name, replicas](Workspace& w, gui::Context<Workspace>& c, Status outcome) {
        finish_scale(w, c, name, replicas, outcome);
    });
}

void restart_resource(Workspace& ws, gui::Context<Workspace>& cx, ActingContext context, kube::ResourceKind kind,
                      std::string ns, std::string name) {
    // As with scaling, the name is read here and moved away only afterwards.
    if (ws.is_read_only(cx, context.name)) {
        ws.show_error_toast(cx, "Read-only");
        return;
    }
    auto job = kube::rollout_restart(std::move(context.name), context.demo, kind, std::move(ns), name);
    spawn_result_task(cx, std::move(job), [name](Workspace& w, gui::Context<Workspace>& c, Status outcome) {
        finish_restart(w, c, name, outcome);
    });
}

void restart_workloads(Workspace& ws, gui::Context<Workspace>& cx, std::vector<ActionTarget> targets) {
    if (targets.empty()) {
        // Nothing to restart, but a read-only cluster still says so.
        if (ws.is_read_only(cx, ws.acting_context_name())) ws.show_error_toast(cx, "Read-only");
        return;
    }
    // The one-cluster check settles which cluster acts; its read-only switch decides next.
    if (!ws.check_single_cluster(cx)) return;
    if (ws.is_read_only(cx, ws.acting_context_name())) {
        ws.show_error_toast(cx, "Read-only");
        return;
    }
    // Counted before the targets are moved into the job, since the toast below still needs the
    // number.
    const std::size_t n = targets.size();
    // The acting context is read before the ticks are cleared, because it can be the one of the
    // ticked rows.
    auto job = restart_workloads_task(std::move(targets), acting_context(ws));
    ws.clear_checked(cx);
    ws.show_toast(cx, fmt::format("Restarting {} workloads\u2026", n), std::nullopt, "restart");
    spawn_result_task(cx, std::move(job), [](Workspace& w, gui::Context<Workspace>& c, RestartCounts counts) {
        finish_bulk_restart(w, c, counts.succeeded, counts.total);
    });
    cx.notify();
}

}  // namespace kelmo::app
