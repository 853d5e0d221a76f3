#pragma once
// The API coordinates of the built-in kinds: group, version, apiVersion, Kind
// and plural of each view kind, whether it is cluster-scoped, and the REST
// paths built from them.
#include <optional>
#include <string>
#include <string_view>

#include "kube/catalog/api_resource.h"
#include "kube/resource_kind.h"

namespace kelmo::kube {

// None for the views that are no API kind (Overview, Helm releases, the tool views).
std::optional<ApiResourceDescriptor> api_resource_for_kind(ResourceKind kind);
bool kind_is_cluster_scoped(ResourceKind kind);
// "/api/v1" or "/apis/{group}/{version}", then "/namespaces/{ns}" when a
// namespace is given, then "/{plural}".
std::string collection_path(const ApiResourceDescriptor& api, std::optional<std::string_view> ns);
// The path of one object of a kind (cluster-scoped kinds without the
// namespace); none for kinds without coordinates.
std::optional<std::string> kind_object_path(ResourceKind kind, std::optional<std::string_view> ns, std::string_view name);

}  // namespace kelmo::kube
