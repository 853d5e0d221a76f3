#pragma once
// Deleting objects of one API resource type from the generic Resources view:
// the concurrent deletes, their counted result and the toast it becomes.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/catalog/api_resource.h"

namespace kelmo::app {

struct GenericDeleteTarget {
    std::string name;
    std::optional<std::string> ns;
    friend bool operator==(const GenericDeleteTarget&, const GenericDeleteTarget&) = default;
};

struct BulkDeleteResult {
    std::size_t successes = 0;
    // The first failed target's message with its causes, in target order.
    std::optional<std::string> first_failure;
    // Per target, in target order: whether its delete succeeded.
    std::vector<bool> deleted;
    friend bool operator==(const BulkDeleteResult&, const BulkDeleteResult&) = default;
};

// One object's delete (context, type, name, namespace, demo).
using GenericDeleteStep = std::function<core::Task<Status>(std::string, kube::ApiResourceEntry, std::string,
                                                           std::optional<std::string>, bool)>;

// Every target at once, no limit; the result is counted in target order.
core::Task<BulkDeleteResult> generic_bulk_delete_task(std::string context, kube::ApiResourceEntry type,
                                                      std::vector<GenericDeleteTarget> targets, bool demo,
                                                      GenericDeleteStep step);

struct DeleteOutcome {
    std::optional<std::string> error;
    std::optional<std::string> name;  // the single target's
    std::size_t done = 0;
    std::size_t total = 0;
    std::vector<GenericDeleteTarget> deleted;  // the targets that are gone
};
DeleteOutcome delete_outcome(const BulkDeleteResult& result, const std::vector<GenericDeleteTarget>& targets);
// "Deleted `web-1`", "Deleted 3 resources", "Delete failed (1/3 done): …".
std::string delete_outcome_title(const DeleteOutcome& outcome);

}  // namespace kelmo::app
