#pragma once
// Paths and names derived from a discovered resource type.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kube/agent_ops/api_discovery.h"

namespace kelmo::kube {

// "/api/v1/namespaces/default/pods", "/apis/apps/v1/deployments", "/api/v1/nodes".
std::string collection_path(const ApiResourceInfo& type, const std::optional<std::string>& ns);
// The collection path, "/" and the percent-encoded name.
std::string object_path(const ApiResourceInfo& type, const std::optional<std::string>& ns, std::string_view name);
// "v1", "apps/v1".
std::string api_version_of(const ApiResourceInfo& type);
// "pod", "deployment.apps".
std::string type_display_name(const ApiResourceInfo& type);
// deployment.apps "web"
std::string object_description(const ApiResourceInfo& type, std::string_view name);
// Unreserved bytes as they are, every other byte as %XX.
std::string percent_encode(std::string_view text);
std::optional<ApiResourceInfo> find_type_by_api_version(const std::vector<ApiResourceInfo>& types,
                                                        std::string_view api_version, std::string_view kind);
std::optional<std::string> metadata_str(const nlohmann::ordered_json& object, const char* member);

}  // namespace kelmo::kube
