#pragma once
// The generic row of an object of any API resource type, from what every
// Kubernetes object has: metadata, status conditions, phase or health.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kube/catalog/api_resource.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

ResourceRow resource_row_from_object(const ApiResourceEntry& entry, nlohmann::ordered_json object,
                                     std::vector<std::string> cells);
// Phase, else health, else the Ready/Available/Established/Synced condition, else "Active".
std::string resource_status_summary(const nlohmann::ordered_json& object, const std::vector<ConditionInfo>& conditions);

}  // namespace kelmo::kube
