#pragma once
// The demo cluster's answer to a server-side table request: printer columns
// kept per (group, plural) and rows from a small inventory of sample objects.
#include <optional>
#include <string>
#include <vector>

#include "kube/catalog/api_resource.h"
#include "kube/catalog/resource_table.h"

namespace kelmo::kube::demo {

std::vector<nlohmann::ordered_json> demo_resource_objects(const ApiResourceEntry& entry);
nlohmann::ordered_json demo_resource_metadata(const ApiResourceEntry& entry, const std::string& name,
                                              const std::optional<std::string>& ns, int age_days);
ResourceTableColumn printer_column(std::string name, std::string json_path, std::int32_t priority = 0);
ResourceTable demo_resource_table(const ApiResourceEntry& entry);

}  // namespace kelmo::kube::demo
