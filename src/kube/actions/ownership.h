#pragma once
// Which Deployment a pod row belongs to (through its ReplicaSet's name), and
// the text entries of a JSON object such as a Service's selector.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "kube/resource_row.h"

namespace kelmo::kube {

bool pod_owned_by_deployment(const ResourceRow& deployment, const ResourceRow& pod);
// (key, text) when the value is a JSON text; nothing for any other value.
std::optional<std::pair<std::string, std::string>> string_value_pairs(const std::string& key,
                                                                      const nlohmann::ordered_json& value);

}  // namespace kelmo::kube
