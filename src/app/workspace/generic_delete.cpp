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
    for (auto& handle : running) {
        std::optional<Status> done = co_await handle;
        if (done && *done) {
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
    return o;
}

std::string delete_outcome_title(const DeleteOutcome& o) {
    if (o.error) return fmt::format("Delete failed ({}/{} done): {}", o.done, o.total, *o.error);
    if (o.name) return fmt::format("Deleted `{}`", *o.name);
    return fmt::format("Deleted {} resources", o.done);
}

}  // namespace kelmo::app
