#pragma once
// Row builders of the workload, configuration, endpoint and access kinds.
#include <cstdint>
#include <string>
#include <vector>

#include "kube/resource_row.h"

namespace kelmo::kube {

ResourceRow build_deployment_row(const nlohmann::ordered_json& object);
ResourceRow build_replicaset_row(const nlohmann::ordered_json& object);
ResourceRow build_statefulset_row(const nlohmann::ordered_json& object);
ResourceRow build_daemonset_row(const nlohmann::ordered_json& object);
ResourceRow build_configmap_row(const nlohmann::ordered_json& object);
ResourceRow build_endpoints_row(const nlohmann::ordered_json& object);
ResourceRow build_namespace_row(const nlohmann::ordered_json& object);
ResourceRow build_storageclass_row(const nlohmann::ordered_json& object);
ResourceRow build_clusterrole_row(const nlohmann::ordered_json& object);
ResourceRow build_rolebinding_row(const nlohmann::ordered_json& object);
ResourceRow build_clusterrolebinding_row(const nlohmann::ordered_json& object);

// The containers of a pod template's spec (null: none), by name and image,
// as the row's Set Image and log choices read them.
std::vector<ContainerInfo> template_containers(const nlohmann::ordered_json* pod_spec);

// Secret data as text: UTF-8 values as they are, others "<binary N bytes>"; keys in byte order.
TextPairs secret_data_entries(const std::vector<std::pair<std::string, std::string>>& data);

}  // namespace kelmo::kube
