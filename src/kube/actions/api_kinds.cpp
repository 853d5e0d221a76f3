#include "kube/actions/api_kinds.h"

#include <array>

#include <fmt/format.h>

#include "kube/kube_client.h"

namespace kelmo::kube {

namespace {

struct KindRow {
    ResourceKind kind;
    const char* api_kind;
    const char* plural;
    const char* group;
    const char* version;
};

constexpr std::array kRows{
    KindRow{ResourceKind::Nodes, "Node", "nodes", "", "v1"},
    KindRow{ResourceKind::Namespaces, "Namespace", "namespaces", "", "v1"},
    KindRow{ResourceKind::Events, "Event", "events", "", "v1"},
    KindRow{ResourceKind::Pods, "Pod", "pods", "", "v1"},
    KindRow{ResourceKind::Deployments, "Deployment", "deployments", "apps", "v1"},
    KindRow{ResourceKind::DaemonSets, "DaemonSet", "daemonsets", "apps", "v1"},
    KindRow{ResourceKind::StatefulSets, "StatefulSet", "statefulsets", "apps", "v1"},
    KindRow{ResourceKind::ReplicaSets, "ReplicaSet", "replicasets", "apps", "v1"},
    KindRow{ResourceKind::Jobs, "Job", "jobs", "batch", "v1"},
    KindRow{ResourceKind::CronJobs, "CronJob", "cronjobs", "batch", "v1"},
    KindRow{ResourceKind::Services, "Service", "services", "", "v1"},
    KindRow{ResourceKind::Ingresses, "Ingress", "ingresses", "networking.k8s.io", "v1"},
    KindRow{ResourceKind::Endpoints, "Endpoints", "endpoints", "", "v1"},
    KindRow{ResourceKind::NetworkPolicies, "NetworkPolicy", "networkpolicies", "networking.k8s.io", "v1"},
    KindRow{ResourceKind::ConfigMaps, "ConfigMap", "configmaps", "", "v1"},
    KindRow{ResourceKind::Secrets, "Secret", "secrets", "", "v1"},
    KindRow{ResourceKind::Hpas, "HorizontalPodAutoscaler", "horizontalpodautoscalers", "autoscaling", "v2"},
    KindRow{ResourceKind::Pvcs, "PersistentVolumeClaim", "persistentvolumeclaims", "", "v1"},
    KindRow{ResourceKind::Pvs, "PersistentVolume", "persistentvolumes", "", "v1"},
    KindRow{ResourceKind::StorageClasses, "StorageClass", "storageclasses", "storage.k8s.io", "v1"},
    KindRow{ResourceKind::ServiceAccounts, "ServiceAccount", "serviceaccounts", "", "v1"},
    KindRow{ResourceKind::Roles, "Role", "roles", "rbac.authorization.k8s.io", "v1"},
    KindRow{ResourceKind::ClusterRoles, "ClusterRole", "clusterroles", "rbac.authorization.k8s.io", "v1"},
    KindRow{ResourceKind::RoleBindings, "RoleBinding", "rolebindings", "rbac.authorization.k8s.io", "v1"},
    KindRow{ResourceKind::ClusterRoleBindings, "ClusterRoleBinding", "clusterrolebindings", "rbac.authorization.k8s.io", "v1"},
    KindRow{ResourceKind::Crds, "CustomResourceDefinition", "customresourcedefinitions", "apiextensions.k8s.io", "v1"},
    KindRow{ResourceKind::ArgoApps, "Application", "applications", "argoproj.io", "v1alpha1"},
};

}  // namespace

std::optional<ApiResourceDescriptor> api_resource_for_kind(ResourceKind kind) {
    for (const auto& row : kRows) {
        if (row.kind != kind) continue;
        ApiResourceDescriptor d{row.group, row.version, "", row.api_kind, row.plural};
        d.api_version = d.group.empty() ? d.version : d.group + "/" + d.version;
        return d;
    }
    return std::nullopt;
}

bool kind_is_cluster_scoped(ResourceKind kind) {
    using K = ResourceKind;
    switch (kind) {
        case K::Overview: case K::Nodes: case K::Namespaces: case K::Pvs: case K::StorageClasses:
        case K::ClusterRoles: case K::ClusterRoleBindings: case K::Crds: case K::PortForwards:
        case K::ApiResources: case K::Xray: case K::Checks: case K::Permissions: case K::KelmoForwards:
            return true;
        default: return false;
    }
}

std::string collection_path(const ApiResourceDescriptor& api, std::optional<std::string_view> ns) {
    std::string path = api.group.empty() ? fmt::format("/api/{}", api.version)
                                         : fmt::format("/apis/{}/{}", api.group, api.version);
    if (ns) path += fmt::format("/namespaces/{}", path_segment(*ns));
    return path + "/" + api.plural;
}

std::optional<std::string> kind_object_path(ResourceKind kind, std::optional<std::string_view> ns, std::string_view name) {
    auto api = api_resource_for_kind(kind);
    if (!api) return std::nullopt;
    if (kind_is_cluster_scoped(kind)) ns.reset();
    return collection_path(*api, ns) + "/" + path_segment(name);
}

}  // namespace kelmo::kube
