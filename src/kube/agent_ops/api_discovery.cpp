/*
 * Lists the resource types a cluster serves, from /api/v1 and one version of each group under
 * /apis, and looks kind texts up in that list. Results are kept per context in a process-wide
 * cache behind a mutex, which discover_api_resources fills and known_resource_type only reads.
 * resolve_resource_type asks the cluster again before it reports an unknown type, while
 * known_resource_type sends no request and falls back to a built-in table. Group order matters
 * throughout, since the first matching type wins.
 */
#include "kube/agent_ops/api_discovery.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>

#include "core/sleep.h"
#include "core/whitespace.h"
#include "kube/agent_ops/api_failure.h"
#include "kube/kube_client.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// An entry past this age is ignored but not removed; the next successful discovery of its context
// overwrites it.
constexpr auto kCacheLife = std::chrono::seconds(300);

// The lock guards `entries`. Each value pairs the time of storing with a shared pointer to a const
// list, so a reader copies the pointer under the lock and may go on using the list after the entry
// has been replaced.
struct DiscoveryCache {
    std::mutex lock;
    std::map<std::string, std::pair<std::chrono::steady_clock::time_point, Discovery>> entries;
};

// A function-local static is built on first use, and C++ makes that initialization safe against
// concurrent first calls.
DiscoveryCache& discovery_cache() {
    static DiscoveryCache cache;
    return cache;
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An absent member and one that is not a string both read as empty, so callers need just one check
// for "no value".
std::string string_member(const Json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Elements that are not strings are dropped; an absent or non-array member gives an empty list.
std::vector<std::string> string_list(const Json& o, const char* key) {
    std::vector<std::string> out;
    auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return out;
    for (const auto& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Takes the group's preferredVersion, else the first entry of `versions`. An empty version string
// counts as absent, and with neither usable the caller skips the group.
std::optional<std::string> chosen_version(const Json& group) {
    if (auto p = group.find("preferredVersion"); p != group.end() && p->is_object()) {
        auto v = string_member(*p, "version");
        if (!v.empty()) return v;
    }
    if (auto vs = group.find("versions"); vs != group.end() && vs->is_array() && !vs->empty() && (*vs)[0].is_object()) {
        auto v = string_member((*vs)[0], "version");
        if (!v.empty()) return v;
    }
    return std::nullopt;
}

// Turns a failed fetch into nullopt so that one group's failure does not end the whole discovery.
// The parameters are taken by value because the task is spawned and may outlive the loop pass that
// made the path.
core::Task<std::optional<Json>> fetch_group_list(std::shared_ptr<KubeClient> client, std::string path) {
    auto call_14 = fetch_api_json(std::move(client), std::move(path), "API group", false);
    auto answer = co_await std::move(call_14);
    if (!answer) co_return std::nullopt;
    co_return std::move(*answer);
}

}  // namespace

// The core group (empty name) ranks 0, "apps" 1 and "storage.k8s.io" 7. Unlisted groups share 8,
// which has to stay above the last index if the array grows.
int agent_api_group_rank(std::string_view group) {
    static constexpr std::array<std::string_view, 8> kRanks = {
        "", "apps", "batch", "autoscaling", "networking.k8s.io", "policy", "rbac.authorization.k8s.io",
        "storage.k8s.io"};
    for (std::size_t i = 0; i < kRanks.size(); ++i)
        if (kRanks[i] == group) return static_cast<int>(i);
    return 8;
}

// Works in two passes because a "/scale" entry may stand before or after the type it belongs to:
// the first gathers the scalable names, the second builds the types. An answer without a
// `resources` array gives an empty list.
std::vector<ApiResourceInfo> resource_types_from_list(const std::string& group, const std::string& version,
                                                      const Json& list) {
    std::vector<ApiResourceInfo> out;
    auto resources = list.find("resources");
    if (resources == list.end() || !resources->is_array()) return out;
    std::vector<std::string> scale_names;
    for (const auto& r : *resources) {
        if (!r.is_object()) continue;
        auto name = string_member(r, "name");
        // Cuts the six characters of "/scale": "deployments/scale" leaves "deployments", which is
        // compared with the plural below.
        if (name.size() >= 6 && name.ends_with("/scale")) scale_names.push_back(name.substr(0, name.size() - 6));
    }
    for (const auto& r : *resources) {
        if (!r.is_object()) continue;
        ApiResourceInfo t;
        t.plural = string_member(r, "name");
        // A name with a slash is a subresource, such as "pods/log", and not a type of its own.
        if (t.plural.find('/') != std::string::npos) continue;
        // A string in the entry itself wins over the list's group, even when it is empty; the
        // list's value serves only for an absent or non-string member. The version below follows
        // the same rule.
        auto own_group = r.find("group");
        t.group = own_group != r.end() && own_group->is_string() ? own_group->get<std::string>() : group;
        auto own_version = r.find("version");
        t.version = own_version != r.end() && own_version->is_string() ? own_version->get<std::string>() : version;
        t.kind = string_member(r, "kind");
        t.singular = string_member(r, "singularName");
        t.short_names = string_list(r, "shortNames");
        t.verbs = string_list(r, "verbs");
        auto ns = r.find("namespaced");
        t.namespaced = ns != r.end() && ns->is_boolean() && ns->get<bool>();
        t.scalable = std::find(scale_names.begin(), scale_names.end(), t.plural) != scale_names.end();
        out.push_back(std::move(t));
    }
    return out;
}

// `name` must already be lower-case. Only the kind is folded here; plural, singular and short
// names are compared exactly as the server gave them.
bool resource_type_matches(const ApiResourceInfo& type, std::string_view name) {
    if (type.plural == name || type.singular == name || lowered(type.kind) == name) return true;
    return std::find(type.short_names.begin(), type.short_names.end(), name) != type.short_names.end();
}

// First tries the whole text as a plain name over all types, then splits it at each dot in turn
// into name and group. "deployments.apps" becomes "deployments" in group "apps", and "pods." with
// its empty group matches the core type alone. The text is trimmed and lowered once, before either
// step.
std::optional<ApiResourceInfo> find_resource_type(const std::vector<ApiResourceInfo>& types, std::string_view text) {
    const std::string name = lowered(core::trim_whitespace(text));
    for (const auto& t : types)
        if (resource_type_matches(t, name)) return t;
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        const std::string_view base = std::string_view(name).substr(0, dot);
        const std::string_view group = std::string_view(name).substr(dot + 1);
        for (const auto& t : types) {
            // A group may be shortened, but only at a dot: "ingresses.networking" finds
            // networking.k8s.io, while "ingresses.net" does not. The size comparison comes first
            // and keeps the index within the string.
            const bool group_ok = t.group == group || (t.group.size() > group.size() && t.group.starts_with(group) &&
                                                       t.group[group.size()] == '.');
            if (group_ok && resource_type_matches(t, base)) return t;
        }
    }
    return std::nullopt;
}

// Stability keeps the types of one group, and all the groups of rank 8, in their incoming order.
// Since lookups take the first match, the plain name "events" means the core type (rank 0) before
// one from events.k8s.io (rank 8).
void sort_by_group_rank(std::vector<ApiResourceInfo>& types) {
    std::stable_sort(types.begin(), types.end(), [](const ApiResourceInfo& a, const ApiResourceInfo& b) {
        return agent_api_group_rank(a.group) < agent_api_group_rank(b.group);
    });
}

OpError missing_resource_type_error(std::string_view kind_text) {
    return not_found_error("the server doesn't have a resource type `" + std::string(kind_text) +
                           "` (try `kelmo kube get crd` or a plural like `pods`)");
}

// A failure of the core list or of the group list fails the call, whereas single groups are
// optional. `refresh` skips only the reading of the cache; the new result is stored either way. No
// lock is held while fetching, so concurrent callers may each fetch, and the last to finish sets
// the entry.
core::Task<OpResult<Discovery>> discover_api_resources(std::shared_ptr<KubeClient> client, std::string context,
                                                       bool refresh) {
    auto& cache = discovery_cache();
    if (!refresh) {
        // The guard's scope ends before the first co_await. A mutex must be unlocked by the thread
        // that locked it, and a coroutine may resume on another.
        std::lock_guard guard(cache.lock);
        auto it = cache.entries.find(context);
        if (it != cache.entries.end()) {
            const auto now = std::chrono::steady_clock::now();
            // The age is held at zero or above, so a stored time later than `now` counts as fresh.
            const auto age = now < it->second.first ? std::chrono::steady_clock::duration::zero() : now - it->second.first;
            if (age < kCacheLife) co_return it->second.second;
        }
    }
    auto call_15 = fetch_api_json(client, "/api/v1", "the core API", false);
    auto core_list = co_await std::move(call_15);
    if (!core_list) co_return std::move(core_list).error();
    std::vector<ApiResourceInfo> types = resource_types_from_list("", "v1", *core_list);
    auto call_16 = fetch_api_json(client, "/apis", "API groups", false);
    auto groups = co_await std::move(call_16);
    if (!groups) co_return std::move(groups).error();

    // Keeps the group and version beside the pending answer, as they become the defaults for the
    // types read from it.
    struct GroupFetch {
        std::string group, version;
        core::JoinHandle<std::optional<Json>> answer;
    };
    // All fetches are spawned before the first is awaited, so the groups load side by side instead
    // of one after another.
    std::vector<GroupFetch> fetches;
    if (auto list = groups->find("groups"); list != groups->end() && list->is_array()) {
        core::Executor& executor = co_await core::this_executor();
        for (const auto& g : *list) {
            if (!g.is_object()) continue;
            auto version = chosen_version(g);
            if (!version) continue;
            auto name = string_member(g, "name");
            auto path = "/apis/" + name + "/" + *version;
            fetches.push_back(GroupFetch{name, *version, core::spawn(executor, fetch_group_list(client, path))});
        }
    }
    // Awaiting in list order, not in order of completion, gives the same sequence of types however
    // the answers arrive.
    for (auto& f : fetches) {
        auto answer = co_await f.answer;
        if (!answer || !*answer) continue;  // a group that failed is left out
        auto more = resource_types_from_list(f.group, f.version, **answer);
        types.insert(types.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    sort_by_group_rank(types);
    // The list becomes const before it is shared, so the cache and all callers can hold the same
    // copy without locking.
    Discovery shared = std::make_shared<const std::vector<ApiResourceInfo>>(std::move(types));
    {
        // Reached only after the core list and the group list were read, so a failed refresh
        // leaves the earlier entry in place.
        std::lock_guard guard(cache.lock);
        cache.entries[context] = {std::chrono::steady_clock::now(), shared};
    }
    co_return shared;
}

namespace {

// The singular is derived from `kind` before `kind` is moved from; the order of these lines
// matters. `verbs` stays empty and `scalable` false for built-in types, so neither can be relied
// on in a result of known_resource_type.
ApiResourceInfo served_builtin_type(std::string group, std::string version, std::string kind, std::string plural,
                             std::vector<std::string> short_names, bool namespaced) {
    ApiResourceInfo t;
    t.group = std::move(group);
    t.version = std::move(version);
    t.singular = lowered(kind);
    t.kind = std::move(kind);
    t.plural = std::move(plural);
    t.short_names = std::move(short_names);
    t.namespaced = namespaced;
    return t;
}

// The types every cluster serves, in discovery's group order.
const std::vector<ApiResourceInfo>& served_builtin_types() {
    // Built once, on the first call. The rows are not sorted afterwards, so a new one belongs at
    // its group's rank: find_resource_type returns the first match.
    static const std::vector<ApiResourceInfo> types = [] {
        constexpr bool kNs = true, kCluster = false;
        std::vector<ApiResourceInfo> t{
            served_builtin_type("", "v1", "Pod", "pods", {"po"}, kNs),
            served_builtin_type("", "v1", "Service", "services", {"svc"}, kNs),
            served_builtin_type("", "v1", "ConfigMap", "configmaps", {"cm"}, kNs),
            served_builtin_type("", "v1", "Secret", "secrets", {}, kNs),
            served_builtin_type("", "v1", "ServiceAccount", "serviceaccounts", {"sa"}, kNs),
            served_builtin_type("", "v1", "PersistentVolumeClaim", "persistentvolumeclaims", {"pvc"}, kNs),
            served_builtin_type("", "v1", "Endpoints", "endpoints", {"ep"}, kNs),
            served_builtin_type("", "v1", "Event", "events", {"ev"}, kNs),
            served_builtin_type("", "v1", "ReplicationController", "replicationcontrollers", {"rc"}, kNs),
            served_builtin_type("", "v1", "LimitRange", "limitranges", {"limits"}, kNs),
            served_builtin_type("", "v1", "ResourceQuota", "resourcequotas", {"quota"}, kNs),
            served_builtin_type("", "v1", "Namespace", "namespaces", {"ns"}, kCluster),
            served_builtin_type("", "v1", "Node", "nodes", {"no"}, kCluster),
            served_builtin_type("", "v1", "PersistentVolume", "persistentvolumes", {"pv"}, kCluster),
            served_builtin_type("", "v1", "ComponentStatus", "componentstatuses", {"cs"}, kCluster),
            served_builtin_type("apps", "v1", "Deployment", "deployments", {"deploy"}, kNs),
            served_builtin_type("apps", "v1", "DaemonSet", "daemonsets", {"ds"}, kNs),
            served_builtin_type("apps", "v1", "StatefulSet", "statefulsets", {"sts"}, kNs),
            served_builtin_type("apps", "v1", "ReplicaSet", "replicasets", {"rs"}, kNs),
            served_builtin_type("apps", "v1", "ControllerRevision", "controllerrevisions", {}, kNs),
            served_builtin_type("batch", "v1", "Job", "jobs", {}, kNs),
            served_builtin_type("batch", "v1", "CronJob", "cronjobs", {"cj"}, kNs),
            served_builtin_type("autoscaling", "v2", "HorizontalPodAutoscaler", "horizontalpodautoscalers", {"hpa"}, kNs),
            served_builtin_type("networking.k8s.io", "v1", "Ingress", "ingresses", {"ing"}, kNs),
            served_builtin_type("networking.k8s.io", "v1", "NetworkPolicy", "networkpolicies", {"netpol"}, kNs),
            served_builtin_type("networking.k8s.io", "v1", "IngressClass", "ingressclasses", {}, kCluster),
            served_builtin_type("policy", "v1", "PodDisruptionBudget", "poddisruptionbudgets", {"pdb"}, kNs),
            served_builtin_type("rbac.authorization.k8s.io", "v1", "Role", "roles", {}, kNs),
            served_builtin_type("rbac.authorization.k8s.io", "v1", "RoleBinding", "rolebindings", {}, kNs),
            served_builtin_type("rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", {}, kCluster),
            served_builtin_type("rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings", {}, kCluster),
            served_builtin_type("storage.k8s.io", "v1", "StorageClass", "storageclasses", {"sc"}, kCluster),
            served_builtin_type("storage.k8s.io", "v1", "VolumeAttachment", "volumeattachments", {}, kCluster),
            served_builtin_type("storage.k8s.io", "v1", "CSIDriver", "csidrivers", {}, kCluster),
            served_builtin_type("storage.k8s.io", "v1", "CSINode", "csinodes", {}, kCluster),
            served_builtin_type("apiextensions.k8s.io", "v1", "CustomResourceDefinition", "customresourcedefinitions",
                         {"crd", "crds"}, kCluster),
            served_builtin_type("apiregistration.k8s.io", "v1", "APIService", "apiservices", {}, kCluster),
            served_builtin_type("scheduling.k8s.io", "v1", "PriorityClass", "priorityclasses", {"pc"}, kCluster),
            served_builtin_type("certificates.k8s.io", "v1", "CertificateSigningRequest", "certificatesigningrequests",
                         {"csr"}, kCluster),
            served_builtin_type("coordination.k8s.io", "v1", "Lease", "leases", {}, kNs),
            served_builtin_type("discovery.k8s.io", "v1", "EndpointSlice", "endpointslices", {}, kNs),
            served_builtin_type("node.k8s.io", "v1", "RuntimeClass", "runtimeclasses", {}, kCluster),
            served_builtin_type("admissionregistration.k8s.io", "v1", "MutatingWebhookConfiguration",
                         "mutatingwebhookconfigurations", {}, kCluster),
            served_builtin_type("admissionregistration.k8s.io", "v1", "ValidatingWebhookConfiguration",
                         "validatingwebhookconfigurations", {}, kCluster),
        };
        return t;
    }();
    return types;
}

}  // namespace

// A fresh cache that lacks the type does not end the search: the built-in table is tried as well.
std::optional<ApiResourceInfo> known_resource_type(const std::string& context, std::string_view kind_text) {
    Discovery cached;
    {
        // The lock covers only the copying of the pointer. The search runs after its release, with
        // `cached` keeping the list alive.
        auto& cache = discovery_cache();
        std::lock_guard guard(cache.lock);
        auto it = cache.entries.find(context);
        if (it != cache.entries.end() && std::chrono::steady_clock::now() - it->second.first < kCacheLife)
            cached = it->second.second;
    }
    if (cached)
        if (auto found = find_resource_type(*cached, kind_text)) return found;
    return find_resource_type(served_builtin_types(), kind_text);
}

// A miss in the first list leads to one forced discovery, which finds a type added since the cache
// was filled, such as a newly installed custom resource. An unknown kind is thus reported only
// after the cluster has been asked during this call.
core::Task<OpResult<ApiResourceInfo>> resolve_resource_type(std::shared_ptr<KubeClient> client, std::string context,
                                                            std::string kind_text) {
    auto call_17 = discover_api_resources(client, context, false);
    auto cached = co_await std::move(call_17);
    if (!cached) co_return std::move(cached).error();
    if (auto found = find_resource_type(**cached, kind_text)) co_return std::move(*found);
    auto call_18 = discover_api_resources(client, context, true);
    auto fresh = co_await std::move(call_18);
    if (!fresh) co_return std::move(fresh).error();
    if (auto found = find_resource_type(**fresh, kind_text)) co_return std::move(*found);
    co_return missing_resource_type_error(kind_text);
}

}  // namespace kelmo::kube
