/*
 * Defines the sidebar's sections and the look of each kind as constant tables. Sections list kinds
 * in display order, while looks are indexed by the kind's byte, so the two orders are independent.
 * Position lookups first map a kind to the entry it highlights, then search a single section.
 */
#include "app/kit/sidebar_sections.h"

#include <algorithm>
#include <optional>

namespace kelmo::app {

using K = kube::ResourceKind;

namespace {

constexpr std::array kCluster{K::Overview, K::Nodes, K::Namespaces, K::Events, K::Xray, K::Checks};
constexpr std::array kWorkloads{K::Pods,     K::Deployments, K::DaemonSets, K::StatefulSets,
                                K::ReplicaSets, K::Jobs,     K::CronJobs};
constexpr std::array kNetwork{K::Services,  K::KelmoForwards,   K::Ingresses,
                              K::Endpoints, K::NetworkPolicies, K::PortForwards};
constexpr std::array kConfig{K::ConfigMaps, K::Secrets, K::Hpas};
constexpr std::array kStorage{K::Pvcs, K::Pvs, K::StorageClasses};
constexpr std::array kAccess{K::ServiceAccounts, K::Roles,      K::ClusterRoles, K::RoleBindings,
                             K::ClusterRoleBindings, K::Permissions};
constexpr std::array kHelm{K::HelmReleases, K::Crds, K::ApiResources};
constexpr std::array kGitOps{K::ArgoApps};

// Row n belongs to the kind whose byte is n, so rows must follow the enum's numbering. Moving one
// to match the sections would give kinds wrong labels and icons; "Port Forwards", for instance, is
// row 29 though it is listed under Network.
constexpr std::array<SidebarKindLook, 36> kLooks{{
    {"Overview", "gauge"},
    {"Nodes", "server"},
    {"Namespaces", "folder"},
    {"Events", "activity"},
    {"Pods", "cube"},
    {"Deployments", "layers"},
    {"DaemonSets", "stack-2"},
    {"StatefulSets", "database"},
    {"ReplicaSets", "box-multiple"},
    {"Jobs", "bolt"},
    {"CronJobs", "clock"},
    {"Services", "network"},
    {"Ingresses", "route"},
    {"Endpoints", "plug-connected"},
    {"Network Policies", "shield"},
    {"ConfigMaps", "file-text"},
    {"Secrets", "lock"},
    {"Autoscalers (HPA)", "radar"},
    {"Volume Claims", "database"},
    {"Persistent Volumes", "box"},
    {"Storage Classes", "package"},
    {"Service Accounts", "circle-dot"},
    {"Roles", "shield"},
    {"Cluster Roles", "shield"},
    {"Role Bindings", "link"},
    {"Cluster Role Bindings", "link"},
    {"Helm Releases", "helm"},
    {"Custom Resources", "grid-dots"},
    {"Argo CD", "logo:argocd"},
    {"Port Forwards", "arrows-exchange"},
    {"API Resources", "layout-grid"},
    {"Resources", "table"},
    {"Xray", "hierarchy-2"},
    {"Checks", "shield-check"},
    {"Permissions", "key"},
    {".kelmo Forwards", "arrows-exchange"},
}};

}  // namespace

const std::array<SidebarSection, kSidebarSectionCount>& sidebar_sections() {
    // The spans don't own their kinds; they point at the constant arrays above, which last for the
    // whole program.
    static const std::array<SidebarSection, kSidebarSectionCount> sections{{
        {"Cluster", kCluster},
        {"Workloads", kWorkloads},
        {"Network", kNetwork},
        {"Config", kConfig},
        {"Storage", kStorage},
        {"Access Control", kAccess},
        {"Helm & CRDs", kHelm},
        {"GitOps", kGitOps},
    }};
    return sections;
}

SidebarKindLook sidebar_kind_look(K kind) {
    const auto b = kube::kind_byte(kind);
    // The bound check covers bytes past the table, such as 36, which get the generic look.
    if (b < kLooks.size()) return kLooks[b];
    return {"Resources", "table"};
}

K sidebar_highlight_kind(K kind) { return kind == K::Dynamic ? K::ApiResources : kind; }

std::optional<std::size_t> sidebar_position(std::size_t section, K kind) {
    // Checked before indexing, as the array has just eight sections.
    if (section >= kSidebarSectionCount) return std::nullopt;
    const auto kinds = sidebar_sections()[section].kinds;
    // Dynamic is in no section itself; mapped to ApiResources, it gives position 2 in section 6
    // and nothing elsewhere.
    const auto it = std::find(kinds.begin(), kinds.end(), sidebar_highlight_kind(kind));
    if (it == kinds.end()) return std::nullopt;
    return static_cast<std::size_t>(it - kinds.begin());
}

}  // namespace kelmo::app
