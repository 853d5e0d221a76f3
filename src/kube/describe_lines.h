#pragma once
// The bare lines and cells a describe text builds from list entries: a
// container's environment and mounts, an object's conditions. Headings,
// indentation and alignment belong to the caller.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelmo::kube {

// "NAME:  value", "NAME:  <set to the key 'k' in secret 's'>", ... or "NAME:  <unknown>".
std::string env_var_source_text(const nlohmann::ordered_json& entry);
// "/data from cache (rw)"; "ro" only for a boolean readOnly true.
std::string volume_mount_text(const nlohmann::ordered_json& mount);
// Type, status and reason of one condition.
std::vector<std::string> condition_cells(const nlohmann::ordered_json& condition);

}  // namespace kelmo::kube
