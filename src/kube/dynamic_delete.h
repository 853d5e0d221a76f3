#pragma once
// Deleting one object of any API resource type (the generic Resources view),
// with the server's default delete options.
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/task.h"
#include "kube/catalog/api_resource.h"

namespace kelmo::kube {

class KubeClient;

// The object's path: inside its namespace for a namespaced type that has
// one, cluster-wide otherwise.
std::string dynamic_object_path(const ApiResourceEntry& type, const std::string& name,
                                const std::optional<std::string>& ns);
core::Task<Status> delete_dynamic_object_with(std::shared_ptr<KubeClient> client, ApiResourceEntry type,
                                              std::string name, std::optional<std::string> ns);
// The demo cluster succeeds at once and changes nothing; an empty name fails
// without a request (it would address the whole collection).
core::Task<Status> delete_dynamic_object(std::string context, ApiResourceEntry type, std::string name,
                                         std::optional<std::string> ns, bool demo);

}  // namespace kelmo::kube
