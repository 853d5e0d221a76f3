#pragma once
// The row builder of every kind the snapshot lists, for the tests and the
// fuzz targets that feed them objects (nodes and pods without usage). Header
// only: the fuzz programs include it without the test support library.
#include <utility>

#include <nlohmann/json.hpp>

#include "kube/kind_rows.h"
#include "kube/pod_node_rows.h"
#include "kube/workload_rows.h"

namespace kelmo::test {

using RowBuilder = kube::ResourceRow (*)(const nlohmann::ordered_json&);

inline kube::ResourceRow node_row_without_usage(const nlohmann::ordered_json& o) { return kube::build_node_row(o, {}, {}); }
inline kube::ResourceRow pod_row_without_usage(const nlohmann::ordered_json& o) { return kube::build_pod_row(o, {}, {}); }

inline constexpr std::pair<kube::ResourceKind, RowBuilder> kRowBuilders[] = {
    {kube::ResourceKind::Nodes, node_row_without_usage},
    {kube::ResourceKind::Namespaces, kube::build_namespace_row},
    {kube::ResourceKind::Events, kube::build_event_row},
    {kube::ResourceKind::Pods, pod_row_without_usage},
    {kube::ResourceKind::Deployments, kube::build_deployment_row},
    {kube::ResourceKind::DaemonSets, kube::build_daemonset_row},
    {kube::ResourceKind::StatefulSets, kube::build_statefulset_row},
    {kube::ResourceKind::ReplicaSets, kube::build_replicaset_row},
    {kube::ResourceKind::Jobs, kube::build_job_row},
    {kube::ResourceKind::CronJobs, kube::build_cronjob_row},
    {kube::ResourceKind::Services, kube::build_service_row},
    {kube::ResourceKind::Ingresses, kube::build_ingress_row},
    {kube::ResourceKind::Endpoints, kube::build_endpoints_row},
    {kube::ResourceKind::NetworkPolicies, kube::build_network_policy_row},
    {kube::ResourceKind::ConfigMaps, kube::build_configmap_row},
    {kube::ResourceKind::Secrets, kube::build_secret_row},
    {kube::ResourceKind::Hpas, kube::build_hpa_row},
    {kube::ResourceKind::Pvcs, kube::build_pvc_row},
    {kube::ResourceKind::Pvs, kube::build_pv_row},
    {kube::ResourceKind::StorageClasses, kube::build_storageclass_row},
    {kube::ResourceKind::ServiceAccounts, kube::build_service_account_row},
    {kube::ResourceKind::Roles, kube::build_role_row},
    {kube::ResourceKind::ClusterRoles, kube::build_clusterrole_row},
    {kube::ResourceKind::RoleBindings, kube::build_rolebinding_row},
    {kube::ResourceKind::ClusterRoleBindings, kube::build_clusterrolebinding_row},
    {kube::ResourceKind::Crds, kube::build_crd_row},
};

// The builder of `kind`'s rows (the namespace's for a kind without one here).
inline RowBuilder row_builder(kube::ResourceKind kind) {
    for (const auto& [k, build] : kRowBuilders)
        if (k == kind) return build;
    return kube::build_namespace_row;
}

}  // namespace kelmo::test
