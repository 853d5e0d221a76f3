#pragma once
// One delivered load of a context: the overview's figures and the rows of every kind.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kube/resource_row.h"
#include "kube/row_list.h"
#include "kube/usage.h"

namespace kelmo::kube {

struct ClusterSummary {
    std::string context;
    std::string server;
    std::string version;
    std::uint64_t latency_ms = 0;
    std::uint64_t nodes_ready = 0;
    std::uint64_t nodes = 0;
    std::uint64_t pods_running = 0;
    std::uint64_t pods_pending = 0;
    std::uint64_t pods_failed = 0;
    std::uint64_t pods_succeeded = 0;
    std::uint64_t pods = 0;
    std::uint64_t deployments_ready = 0;
    std::uint64_t deployments = 0;
    std::uint64_t daemonsets_ready = 0;
    std::uint64_t daemonsets = 0;
    std::uint64_t statefulsets_ready = 0;
    std::uint64_t statefulsets = 0;
    std::uint64_t services = 0;
    std::uint64_t ingresses = 0;
    std::uint64_t helm_releases = 0;
    std::uint64_t crds = 0;
    std::uint64_t namespaces = 0;
    double cpu_cores = 0;
    double memory_gib = 0;
    std::uint64_t warnings = 0;
    bool demo = false;
};

struct ClusterSnapshot {
    ClusterSummary summary;
    std::vector<std::string> namespace_names;
    std::vector<std::string> errors;
    // The kinds whose list failed, with the failure's text ("errors" names them
    // too): their rows are empty for that reason, not for want of objects.
    std::map<ResourceKind, std::string> list_errors;
    // A copy of the snapshot shares the rows (see RowList).
    std::map<ResourceKind, RowList> lists;
    std::chrono::system_clock::time_point fetched_at{};

    // The rows of a kind; empty when the kind is not in the snapshot.
    const std::vector<ResourceRow>& rows(ResourceKind kind) const;
    // Installs rows for a kind that has none yet; otherwise the given rows are dropped.
    void set_rows_if_empty(ResourceKind kind, std::vector<ResourceRow> rows);
    // Appends the rows whose name and namespace are not in the kind's list yet.
    void merge_rows(ResourceKind kind, std::vector<ResourceRow> rows);
};

struct NodeFigures {
    NodeAllocatableMap allocatable;
    double cpu_cores = 0;
    double memory_gib = 0;
    std::uint64_t nodes_ready = 0;
};

// Allocatable (else capacity) per node; capacity totals; ready nodes.
NodeFigures node_figures(const std::vector<nlohmann::ordered_json>& nodes);
// Pod counts, ready deployments and warning events from the first batch's rows.
void count_first_batch(ClusterSummary& summary, const std::vector<ResourceRow>& pods,
                       const std::vector<ResourceRow>& deployments, const std::vector<ResourceRow>& events);
// Ready daemon and stateful sets and the counts of the second batch.
void count_second_batch(ClusterSummary& summary, const ClusterSnapshot& snapshot);

}  // namespace kelmo::kube
