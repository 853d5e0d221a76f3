#pragma once
// Which API resource a manifest object belongs to, asked of the cluster's
// discovery once per group, version and kind in one release action, and the
// identity by which two manifests' objects are matched.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "core/result.h"
#include "core/task.h"
#include "kube/helm_ops/manifest_objects.h"

namespace kelmo::kube {

class KubeClient;

struct ResolvedApi {
    std::string group;
    std::string version;
    std::string api_version;
    std::string kind;
    std::string plural;
    bool namespaced = true;
    friend bool operator==(const ResolvedApi&, const ResolvedApi&) = default;
};

struct GroupVersionKind {
    std::string group, version, kind;
    friend auto operator<=>(const GroupVersionKind&, const GroupVersionKind&) = default;
};
// One per action; failures are not kept.
using ResolvedApiCache = std::map<GroupVersionKind, ResolvedApi>;

struct ObjectIdentity {
    std::string group, kind, ns, name;
    friend auto operator<=>(const ObjectIdentity&, const ObjectIdentity&) = default;
};

GroupVersionKind object_group_version_kind(const ManifestObject& object);
// "apps/v1 Widget is not served by this cluster" when discovery has no such kind.
core::Task<Result<ResolvedApi>> resolve_object_api(ResolvedApiCache& cache, std::shared_ptr<KubeClient> client,
                                                   ManifestObject object);
// The plural and the namespaced flag of the first entry of a discovery list
// (one group version) of that kind that is no subresource; entries of the
// wrong shape are passed over.
std::optional<std::pair<std::string, bool>> discovered_resource_of_kind(const nlohmann::ordered_json& list,
                                                                         std::string_view kind);
// The version plays no part; a namespaced kind without a namespace is the release's.
ObjectIdentity object_api_target(const ManifestObject& object, std::string_view release_namespace, bool namespaced);
// The collection path of the resource in `ns` (cluster-wide when not namespaced).
std::string object_collection_path(const ResolvedApi& api, std::string_view ns);
std::string object_path(const ResolvedApi& api, std::string_view ns, std::string_view name);

}  // namespace kelmo::kube
