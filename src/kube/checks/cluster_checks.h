#pragma once
// The health checks of one snapshot: per kind a section of findings with a
// score, and an overall score. A pure computation over loaded rows; it makes
// no cluster call and never fails. A big snapshot's pods are checked on a few
// helper threads, joined before it returns, with the same result.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

class SnapshotIndex;

enum class Severity : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

struct Finding {
    std::string name;
    std::string key;  // the row's key
    std::string title;
    std::optional<std::string> ns;
    std::optional<std::string> detail;  // a container, or a missing object
    Severity severity = Severity::Info;
    ResourceKind kind = ResourceKind::Other;
    friend bool operator==(const Finding&, const Finding&) = default;
};

struct CheckSection {
    std::vector<Finding> findings;  // sorted: severity, namespace, name
    std::uint64_t objects = 0;
    ResourceKind kind = ResourceKind::Other;
    std::uint8_t score = 100;
};

struct ChecksReport {
    std::vector<CheckSection> sections;
    std::uint8_t score = 100;
};

// What pods and pod templates, ingresses, service accounts and stateful sets
// refer to, as (namespace, name); no namespace is the empty text.
struct ReferenceIndex {
    using Names = std::set<std::pair<std::string, std::string>, std::less<>>;
    Names config_maps, secrets, claims, service_accounts;
};

using PdbList = std::vector<nlohmann::ordered_json>;

// `pdbs` absent skips the PodDisruptionBudget check; `scope` keeps one
// namespace and drops the node section.
ChecksReport run_cluster_checks(const ClusterSnapshot& snapshot, const PdbList* pdbs,
                                const std::optional<std::string>& scope);
// One cluster of a snapshot joined from several: its own snapshot, its
// budgets (none skips that check), and the key each of its rows has in the
// joined snapshot (none: the same).
struct ChecksCluster {
    const ClusterSnapshot* snapshot = nullptr;
    const PdbList* pdbs = nullptr;
    std::function<std::string(const std::string&)> joined_key;
};
// The checks of a joined snapshot: each cluster's objects are held against
// their own cluster's (a Service's pods, an ingress's Services, what refers
// to a config map, the budgets), the sections and the score are those of all
// of them, and the findings name the joined keys. Clusters in the join's order.
ChecksReport run_joined_cluster_checks(std::span<const ChecksCluster> clusters,
                                       const std::optional<std::string>& scope);
ReferenceIndex build_reference_index(const ClusterSnapshot& snapshot);

std::span<const ResourceRow> rows_of_kind(const ClusterSnapshot& snapshot, ResourceKind kind);
void add_finding(std::vector<Finding>& out, const ResourceRow& row, Severity severity,
                 const std::optional<std::string>& detail, std::string_view title);
void add_formatted_finding(std::vector<Finding>& out, const ResourceRow& row, Severity severity,
                           const std::optional<std::string>& detail, std::string title);

// The checks of each section; each appends the row's findings.
void check_pod(const ResourceRow& pod, std::vector<Finding>& out);
void check_replicated_workload(const ResourceRow& workload, const PdbList* pdbs, std::vector<Finding>& out);
void check_daemon_set(const ResourceRow& ds, std::vector<Finding>& out);
// The snapshot forms build an index for the one row; a pass over many rows
// shares one index.
void check_service(const ClusterSnapshot& snapshot, const ResourceRow& svc, std::vector<Finding>& out);
void check_service(const SnapshotIndex& index, const ResourceRow& svc, std::vector<Finding>& out);
void check_ingress(const ClusterSnapshot& snapshot, const ResourceRow& ing, std::vector<Finding>& out);
void check_ingress(const SnapshotIndex& index, const ResourceRow& ing, std::vector<Finding>& out);
void check_config_map(const ReferenceIndex& index, const ResourceRow& cm, std::vector<Finding>& out);
void check_secret(const ReferenceIndex& index, const ResourceRow& secret, std::vector<Finding>& out);
void check_claim(const ReferenceIndex& index, const ResourceRow& pvc, std::vector<Finding>& out);
void check_service_account(const ReferenceIndex& index, const ResourceRow& sa, std::vector<Finding>& out);
void check_autoscaler(const ClusterSnapshot& snapshot, const ResourceRow& hpa, std::vector<Finding>& out);
void check_autoscaler(const SnapshotIndex& index, const ResourceRow& hpa, std::vector<Finding>& out);
void check_node(const ResourceRow& node, std::vector<Finding>& out);

// The pods of the service's namespace that match its non-empty selector.
std::vector<const ResourceRow*> service_selected_pods(const ClusterSnapshot& snapshot, const ResourceRow& svc);
std::vector<const ResourceRow*> service_selected_pods(const SnapshotIndex& index, const ResourceRow& svc);
// Type to status: the row's conditions, then the object's.
std::vector<std::pair<std::string, std::string>> condition_map(const ResourceRow& node);
// Every member of the selector matches the row's labels (or its object's).
bool labels_match_selector(const nlohmann::ordered_json& selector, const ResourceRow& row);

// The page filter: at least `minimum`, and the lower-cased query inside the
// lower-cased name, title or detail, or the namespace as it is.
bool finding_passes_filter(const Finding& f, Severity minimum, std::string_view query);
std::vector<std::size_t> matching_finding_indices(const std::vector<Finding>& findings, Severity minimum,
                                                  std::string_view query);

}  // namespace kelmo::kube
