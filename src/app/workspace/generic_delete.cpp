/*
 * Spawns one background task per target, awaits them in target order and folds their statuses into
 * a count, a flag per target and the first failure. That result then becomes an outcome that lists
 * the targets that are gone, and the outcome becomes a one-line title.
 */
#include "app/workspace/generic_delete.h"

#include <fmt/format.h>

#include "core/executor.h"

namespace kelmo::app {

core::Task<BulkDeleteResult> generic_bulk_delete_task(std::string context, kube::ApiResourceEntry type,
                                                      std::vector<GenericDeleteTarget> targets, bool demo,
                                                      GenericDeleteStep step) {
    std::vector<core::JoinHandle<Status>> running;
    running.reserve(targets.size());
    for (const auto& target : targets) {
        auto one = step(context, type, target.name, target.ns, demo);
        running.push_back(core::spawn(core::background_executor(), std::move(one)));
    }
    BulkDeleteResult result;
    // All tasks are already spawned here, so awaiting one doesn't hold up the others. Going in
    // spawn order keeps deleted[i] matched to targets[i] whichever finishes first; delete_outcome
    // relies on that.
    for (auto& handle : running) {
        // An empty optional is a task that ended without a status; it counts as a failure.
        std::optional<Status> done = co_await handle;
        const bool ok = done && *done;
        result.deleted.push_back(ok);
        if (ok) {
            ++result.successes;
        } else if (!result.first_failure) {
            result.first_failure = done ? done->error().chain() : std::string("the delete was stopped");
        }
    }
    co_return result;
}

DeleteOutcome delete_outcome(const BulkDeleteResult& result, const std::vector<GenericDeleteTarget>& targets) {
    DeleteOutcome o;
    o.error = result.first_failure;
    if (targets.size() == 1) o.name = targets.front().name;
    o.done = result.successes;
    o.total = targets.size();
    for (std::size_t i = 0; i < targets.size() && i < result.deleted.size(); ++i)
        if (result.deleted[i]) o.deleted.push_back(targets[i]);
    return o;
}

std::string delete_outcome_title(const DeleteOutcome& o) {
    if (o.error) return fmt::format("Delete failed ({}/{} done): {}", o.done, o.total, *o.error);
    if (o.name) return fmt::format("Deleted `{}`", *o.name);
    return fmt::format("Deleted {} resources", o.done);
}

}  // namespace kelmo::app
