#pragma once
// Builders of the demo cluster's Endpoints, service accounts and RBAC objects.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kube/cluster_snapshot.h"
#include "kube/resource_row.h"

namespace kelmo::kube::demo {

// The pod IPs behind one service, in pod order: Running pods of its namespace
// that carry every pair of the selector (an empty selector picks none).
std::vector<std::string> demo_endpoint_pod_ips(const std::vector<ResourceRow>& pods, const ResourceRow& service,
                                               const nlohmann::ordered_json& selector);
// One {"ip": text} per address, in order.
nlohmann::ordered_json demo_endpoint_addresses(const std::vector<std::string>& ips);
// One Endpoints row per service row, in order: the IPs of the Running pods of
// the service's namespace that carry every pair of its selector.
void demo_endpoints_objects(const std::vector<ResourceRow>& services, const ClusterSnapshot& snapshot,
                            std::vector<ResourceRow>& out);
// The ServiceAccount "default" of every namespace, in order, 42 days old.
void demo_service_accounts(const std::vector<std::string>& namespaces, std::vector<ResourceRow>& out);

// A plain policy rule: one API group, the resources and the verbs.
nlohmann::ordered_json demo_policy_rule(const std::string& api_group, const std::vector<std::string>& resources,
                                        const std::vector<std::string>& verbs);
nlohmann::ordered_json demo_service_account_subject(const std::string& name, const std::string& ns);

// A Role (kind Roles) or ClusterRole (any other kind) with its rules.
ResourceRow demo_rbac_objects(ResourceKind kind, const std::string& name, const std::optional<std::string>& ns,
                              std::vector<nlohmann::ordered_json> rules, double age_days);
// A RoleBinding (kind RoleBindings) or ClusterRoleBinding (any other kind).
ResourceRow demo_rbac_objects(ResourceKind kind, const std::string& name, const std::optional<std::string>& ns,
                              const std::string& ref_kind, const std::string& ref_name, nlohmann::ordered_json subjects,
                              double age_days);

}  // namespace kelmo::kube::demo
