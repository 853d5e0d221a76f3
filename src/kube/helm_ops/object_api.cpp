/*
 * Maps a manifest object to the API resource that serves it and builds the request paths for that
 * resource. resolve_object_api splits apiVersion, looks in the caller's cache and otherwise asks
 * discovery, where discovered_resource_of_kind picks the matching entry. The resulting ResolvedApi
 * feeds the path builders, and its namespaced flag feeds object_api_target.
 */
#include "kube/helm_ops/object_api.h"

#include <fmt/format.h>

#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

GroupVersionKind object_group_version_kind(const ManifestObject& object) {
    const std::size_t slash = object.api_version.find('/');
    // Core kinds have no group: "v1" gives group "" and version "v1", while "apps/v1" gives "apps"
    // and "v1".
    if (slash == std::string::npos) return {"", object.api_version, object.kind};
    return {object.api_version.substr(0, slash), object.api_version.substr(slash + 1), object.kind};
}

// The cache is held by reference across the await, so it must outlive the task; client and object
// are the task's own.
core::Task<Result<ResolvedApi>> resolve_object_api(ResolvedApiCache& cache, std::shared_ptr<KubeClient> client,
                                                   ManifestObject object) {
    const GroupVersionKind gvk = object_group_version_kind(object);
    if (auto it = cache.find(gvk); it != cache.end()) co_return it->second;
    const std::string not_served = object.api_version + " " + object.kind + " is not served by this cluster";
    KubeRequest req;
    // The core group is served under /api, named groups under /apis: /api/v1 but /apis/apps/v1.
    req.path = gvk.group.empty() ? fmt::format("/api/{}", path_segment(gvk.version))
                                 : fmt::format("/apis/{}/{}", path_segment(gvk.group), path_segment(gvk.version));
    auto asking = client->request_json(std::move(req));
    ApiResponse r = co_await std::move(asking);
    // A failed request of whatever sort gets this message, with the request's own error as its
    // cause.
    if (!r.body) co_return Error(not_served).with_cause(r.body.error().chain());
    if (auto found = discovered_resource_of_kind(*r.body, object.kind)) {
        ResolvedApi api{gvk.group, gvk.version, object.api_version, object.kind, found->first, found->second};
        cache.emplace(gvk, api);
        co_return api;
    }
    co_return Error(not_served);
}

std::optional<std::pair<std::string, bool>> discovered_resource_of_kind(const Json& list, std::string_view kind) {
    if (!list.is_object()) return std::nullopt;
    const auto resources = list.find("resources");
    if (resources == list.end() || !resources->is_array()) return std::nullopt;
    for (const auto& entry : *resources) {
        if (!entry.is_object()) continue;
        const auto k = entry.find("kind");
        const auto name = entry.find("name");
        if (k == entry.end() || !k->is_string() || k->get_ref<const std::string&>() != kind) continue;
        if (name == entry.end() || !name->is_string()) continue;
        const std::string& plural = name->get_ref<const std::string&>();
        // Subresources can share the kind: deployments/status is listed as Deployment too, and
        // taking it would give a wrong plural.
        if (plural.empty() || plural.find('/') != std::string::npos) continue;
        const auto namespaced = entry.find("namespaced");
        // A missing or non-boolean flag counts as cluster-wide, although ResolvedApi itself
        // defaults to namespaced.
        return std::pair{plural, namespaced != entry.end() && namespaced->is_boolean() && namespaced->get<bool>()};
    }
    return std::nullopt;
}

// Leaving the version out lets an object that moved from apps/v1beta1 to apps/v1 match itself. For
// a cluster-wide kind the namespace stays empty even if the manifest gives one, so a stray value
// cannot split one object into two keys.
ObjectIdentity object_api_target(const ManifestObject& object, std::string_view release_namespace, bool namespaced) {
    const GroupVersionKind gvk = object_group_version_kind(object);
    std::string ns;
    if (namespaced) ns = object.ns ? *object.ns : std::string(release_namespace);
    return {gvk.group, gvk.kind, std::move(ns), object.name};
}

// Creation posts here, for example to /apis/apps/v1/namespaces/prod/deployments; reading, patching
// and deleting use object_path, which adds the name.
std::string object_collection_path(const ResolvedApi& api, std::string_view ns) {
    std::string base = api.group.empty() ? fmt::format("/api/{}", path_segment(api.version))
                                         : fmt::format("/apis/{}/{}", path_segment(api.group), path_segment(api.version));
    if (api.namespaced) base += fmt::format("/namespaces/{}", path_segment(ns));
    return base + "/" + path_segment(api.plural);
}

std::string object_path(const ResolvedApi& api, std::string_view ns, std::string_view name) {
    return object_collection_path(api, ns) + "/" + path_segment(name);
}

}  // namespace kelmo::kube
