#pragma once
// Small one-pass list operations other subsystems call: rows for server and
// demo tables, the agents' context list, X-ray nodes for rows, per-container
// metric values, a plugin's environment and a named-entry lookup.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kube/metrics/prometheus.h"
#include "kube/catalog/api_resource.h"
#include "kube/catalog/resource_table.h"
#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"
#include "kube/xray_node.h"

namespace kelmo::kube {

// One row per object with one cell per column (its JSON path's cell text).
std::vector<ResourceRow> rows_with_column_cells(const std::vector<nlohmann::ordered_json>& objects,
                                                const std::vector<ResourceTableColumn>& columns,
                                                const ApiResourceEntry& context);
// Rows of a list reply's items, which lack apiVersion and kind: those come from the resource.
std::vector<ResourceRow> rows_from_list_items(std::vector<nlohmann::ordered_json> items, const ApiResourceEntry& resource);
// The contexts that are not the demo's, without their user.
std::vector<ContextInfo> agent_contexts(const std::vector<ContextInfo>& contexts);
// One X-ray node per row, with the children its kind's builder gives.
std::vector<XrayNode> xray_nodes_for_rows(const ClusterSnapshot& snapshot, const std::vector<ResourceRow>& rows,
                                          ResourceKind kind);
std::vector<XrayNode> xray_pod_nodes(const ClusterSnapshot& snapshot, const std::vector<ResourceRow>& pod_rows);

// One sample of an instant query (kube/metrics/prometheus.h).
using MetricSample = PromSample;
// Container name -> value; samples without a "container" label are skipped, later ones win.
std::map<std::string, double> container_sample_values(const std::vector<MetricSample>& samples);

using NamedEntries = std::vector<std::pair<std::string, std::string>>;
// Keeps names that are not empty, hold no "-" and are neither GROUPS nor USER.
NamedEntries plugin_env_filter(const NamedEntries& variables);
std::optional<std::pair<std::string, std::string>> find_named_entry(const NamedEntries& entries, std::string_view name);
// A discovered resource of the Argo CD group with exactly this kind.
bool argo_kind_filter(const nlohmann::ordered_json& resource, std::string_view kind);

}  // namespace kelmo::kube
