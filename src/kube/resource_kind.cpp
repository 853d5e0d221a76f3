/*
 * Maps the one-byte view kind to its texts and back, and maps API resources to the view that shows
 * them. The name functions share one table indexed by the kind's byte, so its row order must
 * follow the enum values. Kinds past the end of the table fall back to the texts of the generic
 * resource view. Finding the view for an API resource uses a separate table keyed by group and
 * plural, because view ids do not always equal the served plural ("hpa", "pvc"). Both tables are
 * compile-time constants.
 */
#include "kube/resource_kind.h"

#include <array>

namespace kelmo::kube {
namespace {

// The view id need not be unique: Secrets and HelmReleases both use "secrets". The popout names
// all differ, which is what allows a lookup from name to kind.
struct KindNames {
    std::string_view view_id;
    std::string_view title;
    std::string_view popout_name;
    std::string_view window_label;
};

// A row's position is its kind's byte: row 17 is "hpa" because Hpas is 17. A new kind needs its
// row at the same position and a higher kLastViewKind. Too many rows fail to compile, but a
// forgotten one leaves an empty row at the end.
constexpr std::array<KindNames, kLastViewKind + 1> kNames{{
    {"all", "Overview", "overview", "Overview"},
    {"nodes", "Nodes", "nodes", "Nodes"},
    {"namespaces", "Namespaces", "namespaces", "Namespaces"},
    {"events", "Events", "events", "Events"},
    {"pods", "Pods", "pods", "Pods"},
    {"deployments", "Deployments", "deployments", "Deployments"},
    {"daemonsets", "DaemonSets", "daemonsets", "DaemonSets"},
    {"statefulsets", "StatefulSets", "statefulsets", "StatefulSets"},
    {"replicasets", "ReplicaSets", "replicasets", "ReplicaSets"},
    {"jobs", "Jobs", "jobs", "Jobs"},
    {"cronjobs", "CronJobs", "cronjobs", "CronJobs"},
    {"services", "Services", "services", "Services"},
    {"ingresses", "Ingresses", "ingresses", "Ingresses"},
    {"endpoints", "Endpoints", "endpoints", "Endpoints"},
    {"networkpolicies", "Network Policies", "networkpolicies", "Network Policies"},
    {"configmaps", "ConfigMaps", "configmaps", "ConfigMaps"},
    {"secrets", "Secrets", "secrets", "Secrets"},
    {"hpa", "Autoscalers (HPA)", "hpas", "Autoscalers (HPA)"},
    {"pvc", "Volume Claims", "pvcs", "Volume Claims"},
    {"pv", "Persistent Volumes", "pvs", "Persistent Volumes"},
    {"storageclasses", "Storage Classes", "storageclasses", "Storage Classes"},
    {"serviceaccounts", "Service Accounts", "serviceaccounts", "Service Accounts"},
    {"roles", "Roles", "roles", "Roles"},
    {"clusterroles", "Cluster Roles", "clusterroles", "Cluster Roles"},
    {"rolebindings", "Role Bindings", "rolebindings", "Role Bindings"},
    {"clusterrolebindings", "Cluster Role Bindings", "clusterrolebindings", "Cluster Role Bindings"},
    {"secrets", "Helm Releases", "helmreleases", "Helm Releases"},
    {"crd", "Custom Resources", "crds", "Custom Resources"},
    {"applications.argoproj.io", "Argo CD", "argoapps", "Argo CD"},
    {"portforwards", "Port Forwards", "portforwards", "Port Forwards"},
    {"api-resources", "API Resources", "apiresources", "API Resources"},
    {"dynamic", "Resources", "dynamic", "Resources"},
    {"xray", "Xray", "xray", "Xray"},
    {"checks", "Checks", "checks", "Checks"},
    {"rbac", "Permissions", "permissions", "Permissions"},
    {"portforward", ".kelmo Forwards", "forwards", ".kelmo Forwards"},
}};

// The range check keeps Other (255) from indexing past the 36 rows; null tells the callers to use
// their fallback text.
const KindNames* names(ResourceKind k) {
    auto b = kind_byte(k);
    return b <= kLastViewKind ? &kNames[b] : nullptr;
}

}  // namespace

// Checking before the cast keeps unnamed values out of the enum: 35 gives KelmoForwards and 255
// gives Other, while 36 to 254 give nothing.
std::optional<ResourceKind> kind_from_byte(std::uint8_t b) {
    if (b <= kLastViewKind || b == 255) return static_cast<ResourceKind>(b);
    return std::nullopt;
}

// For a kind without a row, this and the next three functions return the same texts as the row for
// Dynamic. The views point at string literals and stay valid for the whole run.
std::string_view view_id(ResourceKind k) { return names(k) ? names(k)->view_id : "dynamic"; }
std::string_view view_title(ResourceKind k) { return names(k) ? names(k)->title : "Resources"; }
std::string_view popout_name(ResourceKind k) { return names(k) ? names(k)->popout_name : "dynamic"; }
std::string_view window_label(ResourceKind k) { return names(k) ? names(k)->window_label : "Resources"; }

// This reverses popout_name() for kinds that have a row. Other does not survive the round trip:
// its name is "dynamic", which comes back as Dynamic. Names are compared exactly, including case.
std::optional<ResourceKind> kind_from_popout_name(std::string_view name) {
    for (std::uint8_t b = 0; b <= kLastViewKind; ++b)
        if (kNames[b].popout_name == name) return static_cast<ResourceKind>(b);
    return std::nullopt;
}

// The group must be given as served, with "" for the core group: "apps" and "deployments" find
// Deployments, but "" and "deployments" give Other.
ResourceKind builtin_kind_for(std::string_view group, std::string_view plural) {
    struct Served {
        std::string_view group;
        std::string_view plural;
        ResourceKind kind;
    };
    // Events are listed twice because Kubernetes serves them in both the core group and
    // "events.k8s.io", and both lead to the same view. HelmReleases has no row, so core "secrets"
    // resolves to Secrets. The array size must be raised along with a new row.
    static constexpr std::array<Served, 28> kServed{{
        {"", "nodes", ResourceKind::Nodes},
        {"", "namespaces", ResourceKind::Namespaces},
        {"", "events", ResourceKind::Events},
        {"events.k8s.io", "events", ResourceKind::Events},
        {"", "pods", ResourceKind::Pods},
        {"apps", "deployments", ResourceKind::Deployments},
        {"apps", "daemonsets", ResourceKind::DaemonSets},
        {"apps", "statefulsets", ResourceKind::StatefulSets},
        {"apps", "replicasets", ResourceKind::ReplicaSets},
        {"batch", "jobs", ResourceKind::Jobs},
        {"batch", "cronjobs", ResourceKind::CronJobs},
        {"", "services", ResourceKind::Services},
        {"networking.k8s.io", "ingresses", ResourceKind::Ingresses},
        {"", "endpoints", ResourceKind::Endpoints},
        {"networking.k8s.io", "networkpolicies", ResourceKind::NetworkPolicies},
        {"", "configmaps", ResourceKind::ConfigMaps},
        {"", "secrets", ResourceKind::Secrets},
        {"autoscaling", "horizontalpodautoscalers", ResourceKind::Hpas},
        {"", "persistentvolumeclaims", ResourceKind::Pvcs},
        {"", "persistentvolumes", ResourceKind::Pvs},
        {"storage.k8s.io", "storageclasses", ResourceKind::StorageClasses},
        {"", "serviceaccounts", ResourceKind::ServiceAccounts},
        {"rbac.authorization.k8s.io", "roles", ResourceKind::Roles},
        {"rbac.authorization.k8s.io", "clusterroles", ResourceKind::ClusterRoles},
        {"rbac.authorization.k8s.io", "rolebindings", ResourceKind::RoleBindings},
        {"rbac.authorization.k8s.io", "clusterrolebindings", ResourceKind::ClusterRoleBindings},
        {"apiextensions.k8s.io", "customresourcedefinitions", ResourceKind::Crds},
        {"argoproj.io", "applications", ResourceKind::ArgoApps},
    }};
    for (const auto& s : kServed)
        if (s.group == group && s.plural == plural) return s.kind;
    // A resource without a built-in view is not an error here; Other tells the caller that none of
    // the rows matched.
    return ResourceKind::Other;
}

}  // namespace kelmo::kube
