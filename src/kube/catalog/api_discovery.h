#pragma once
// What a cluster serves: the core versions, the groups and one resource list
// per group version, turned into catalogue-ordered entries. A failed group
// version is recorded beside the result, never fatal.
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/catalog/api_resource.h"
#include "kube/kube_api.h"

namespace kelmo::kube {

struct DiscoveryResult {
    std::vector<ApiResourceEntry> resources;  // catalogue order
    std::vector<std::string> errors;          // "<group version>: <error>", "core/<version>: <error>"
};

// Over a connected client; the group lists are read concurrently.
core::Task<Result<DiscoveryResult>> discover_api_resources(std::shared_ptr<KubeApi> api);
// For a context: the built-in catalogue for the demo cluster (no request), else a
// discovery over the context's cached client.
core::Task<Result<DiscoveryResult>> discover_context_api_resources(std::string context, bool demo);

// The entries of one resource list ("/api/v1", "/apis/apps/v1" answer), as the discovery reads them.
std::vector<ApiResourceEntry> entries_of_resource_list(const nlohmann::ordered_json& list, const std::string& group,
                                                       const std::string& group_version);

}  // namespace kelmo::kube
