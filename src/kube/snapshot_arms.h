#pragma once
// The arms of a snapshot load beside the typed lists: metrics API usage,
// Argo CD applications and the kubelets' stats summaries.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/task.h"
#include "kube/kube_api.h"
#include "kube/resource_row.h"
#include "kube/usage.h"

namespace kelmo::kube {

inline constexpr std::size_t kKubeletMaxNodes = 16;
inline constexpr std::chrono::milliseconds kKubeletTimeout{3000};

using NodeFsCapacityMap = std::unordered_map<std::string, double>;

struct KubeletUsage {
    PodUsageMap pods;
    NodeUsageMap nodes;
    NodeFsCapacityMap capacities;
};

// Each answer within `limits` as list_objects reads it; a kubelet's summary,
// one document, within the object limit.
core::Task<PodUsageMap> list_pod_metrics_arm(std::shared_ptr<KubeApi> api, ListLimits limits = {});
core::Task<NodeUsageMap> list_node_metrics_arm(std::shared_ptr<KubeApi> api, ListLimits limits = {});
core::Task<ListResult> list_argo_applications_arm(std::shared_ptr<KubeApi> api, ListLimits limits = {});
core::Task<KubeletUsage> kubelet_summary_arm(std::shared_ptr<KubeApi> api, std::vector<std::string> node_names,
                                             ListLimits limits = {});
core::Task<std::optional<std::pair<std::string, nlohmann::ordered_json>>> fetch_node_summary(std::shared_ptr<KubeApi> api,
                                                                                          std::string node,
                                                                                          ListLimits limits = {});

// The pure halves of the arms, for the answers already in hand.
PodUsageMap pod_usage_from_metrics(const std::vector<nlohmann::ordered_json>& pod_metrics);
NodeUsageMap node_usage_from_metrics(const std::vector<nlohmann::ordered_json>& node_metrics);
void add_kubelet_summary(KubeletUsage& usage, const std::string& node, const nlohmann::ordered_json& summary);
void merge_kubelet_usage(PodUsageMap& pods, NodeUsageMap& nodes, NodeAllocatableMap& allocatable, KubeletUsage kubelet);

std::vector<std::string> collect_object_names(const std::vector<nlohmann::ordered_json>& objects);
std::vector<std::string> collect_row_names(const std::vector<ResourceRow>& rows);
std::vector<ResourceRow> collect_argo_app_rows(std::vector<nlohmann::ordered_json> apps);

}  // namespace kelmo::kube
