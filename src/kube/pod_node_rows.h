#pragma once
// Rows of pods and nodes: status words, ready counts, containers and usage.
#include <vector>

#include "kube/resource_row.h"
#include "kube/usage.h"

namespace kelmo::kube {

ResourceRow build_pod_row(const nlohmann::ordered_json& pod, const PodUsageMap& usage,
                          const NodeAllocatableMap& allocatable);
// The same row taking the pod over as its object: a big cluster's pods are
// not copied once more.
ResourceRow build_pod_row(nlohmann::ordered_json&& pod, const PodUsageMap& usage,
                          const NodeAllocatableMap& allocatable);
// A pod row built with other usage maps: only its usage and usage cell
// change, figured from what its usage keeps of the pod (its object is not read).
void update_pod_row_usage(ResourceRow& row, const PodUsageMap& usage, const NodeAllocatableMap& allocatable);
ResourceRow build_node_row(const nlohmann::ordered_json& node, const NodeUsageMap& usage,
                           const NodeAllocatableMap& allocatable);
std::vector<ResourceRow> collect_pod_rows(const std::vector<nlohmann::ordered_json>& pods, const PodUsageMap& usage,
                                          const NodeAllocatableMap& allocatable);
std::vector<ResourceRow> collect_node_rows(const std::vector<nlohmann::ordered_json>& nodes,
                                           const NodeUsageMap& usage, const NodeAllocatableMap& allocatable);

// The pod's status word (phase, Terminating, or a container's waiting/terminated reason).
std::string pod_status_word(const nlohmann::ordered_json& pod);
// "45% / 0% / 112%": CPU, storage and memory percentages.
std::string usage_cell(const RowUsage& usage);

}  // namespace kelmo::kube
