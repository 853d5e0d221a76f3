/*
 * Holds the fixed column tables and derives from them what a table view offers and draws.
 * builtin_columns picks the table for a kind; group_by_choices turns its titles into grouping
 * options, and visible_columns filters and sizes whatever columns it is given. Both pass on a
 * column's position in the unfiltered list, because the cells of a row are found by that position.
 * Titles travel as views and are not copied.
 */
#include "kube/catalog/column_sets.h"

#include <algorithm>
#include <array>

namespace kelmo::kube {
namespace {

using C = TableColumn;

// The position of an entry is part of its meaning: inserting or reordering columns here requires
// the same change where the row cells are filled. Some titles also steer code below: "Age",
// "Usage", "Updated" and "Status" are compared by their exact text.
constexpr C kNodes[] = {{"Roles", 120.0f}, {"Version", 150.0f}, {"CPU", 80.0f}, {"Memory", 96.0f}, {"Usage", 162.0f}, {"Status", 110.0f}, {"Age", 64.0f}};
constexpr C kNamespaces[] = {{"Status", 112.0f}, {"Labels", 240.0f}, {"Age", 64.0f}};
constexpr C kEvents[] = {{"Reason", 140.0f}, {"Object", 210.0f}, {"Count", 60.0f}, {"Type", 100.0f}, {"Age", 64.0f}};
constexpr C kPods[] = {{"Restarts", 74.0f}, {"Node", 156.0f}, {"Usage", 162.0f}, {"Status", 156.0f}, {"Age", 64.0f}};
constexpr C kDeployments[] = {{"Ready", 84.0f}, {"Up-to-date", 84.0f}, {"Available", 84.0f}, {"Strategy", 110.0f}, {"Status", 112.0f}, {"Age", 64.0f}};
constexpr C kDaemonSets[] = {{"Desired", 78.0f}, {"Current", 78.0f}, {"Ready", 78.0f}, {"Status", 112.0f}, {"Age", 64.0f}};
constexpr C kStatefulSets[] = {{"Ready", 90.0f}, {"Service", 160.0f}, {"Status", 112.0f}, {"Age", 64.0f}};
constexpr C kReplicaSets[] = {{"Desired", 80.0f}, {"Current", 80.0f}, {"Ready", 80.0f}, {"Status", 112.0f}, {"Age", 64.0f}};
constexpr C kJobs[] = {{"Completions", 104.0f}, {"Duration", 96.0f}, {"Status", 118.0f}, {"Age", 64.0f}};
constexpr C kCronJobs[] = {{"Schedule", 130.0f}, {"Active", 72.0f}, {"Last Run", 96.0f}, {"Status", 112.0f}, {"Age", 64.0f}};
constexpr C kServices[] = {{"Type", 112.0f}, {"Cluster IP", 124.0f}, {"External IP", 140.0f}, {"Ports", 160.0f}, {"Age", 64.0f}};
constexpr C kIngresses[] = {{"Class", 110.0f}, {"Hosts", 220.0f}, {"Address", 140.0f}, {"Age", 64.0f}};
constexpr C kEndpoints[] = {{"Addresses", 280.0f}, {"Status", 108.0f}, {"Age", 64.0f}};
constexpr C kNetworkPolicies[] = {{"Pod Selector", 210.0f}, {"Policy Types", 140.0f}, {"Age", 64.0f}};
constexpr C kConfigMaps[] = {{"Keys", 90.0f}, {"Age", 64.0f}};
constexpr C kSecrets[] = {{"Type", 230.0f}, {"Keys", 72.0f}, {"Age", 64.0f}};
constexpr C kHpas[] = {{"Target", 190.0f}, {"Min / Max", 96.0f}, {"Replicas", 86.0f}, {"Status", 108.0f}, {"Age", 64.0f}};
constexpr C kPvcs[] = {{"Volume", 170.0f}, {"Capacity", 90.0f}, {"StorageClass", 130.0f}, {"Status", 104.0f}, {"Age", 64.0f}};
constexpr C kPvs[] = {{"Capacity", 96.0f}, {"Access", 110.0f}, {"Reclaim", 96.0f}, {"Claim", 180.0f}, {"Status", 108.0f}, {"Age", 64.0f}};
constexpr C kStorageClasses[] = {{"Provisioner", 230.0f}, {"Reclaim", 100.0f}, {"Binding", 160.0f}, {"Age", 64.0f}};
constexpr C kServiceAccounts[] = {{"Secrets", 86.0f}, {"Age", 64.0f}};
constexpr C kRoles[] = {{"Rules", 90.0f}, {"Age", 64.0f}};
constexpr C kBindings[] = {{"Role Ref", 200.0f}, {"Subjects", 100.0f}, {"Age", 64.0f}};
constexpr C kHelm[] = {{"Chart", 190.0f}, {"App Version", 112.0f}, {"Rev", 60.0f}, {"Status", 112.0f}, {"Updated", 96.0f}};
constexpr C kCrds[] = {{"Group", 220.0f}, {"Kind", 150.0f}, {"Scope", 108.0f}, {"Version", 90.0f}, {"Age", 64.0f}};
constexpr C kArgo[] = {{"Project", 120.0f}, {"Sync", 96.0f}, {"Health", 104.0f}, {"Revision", 96.0f}, {"Destination", 170.0f}, {"Age", 64.0f}};

// Bit n stands for the kind whose kind_byte is n; a set bit means cluster-scoped. Renumbering the
// kinds would silently change the answers of kind_is_namespaced, so the mask has to follow the
// enum.
constexpr std::uint64_t kClusterScoped = (1ull << 0) | (1ull << 1) | (1ull << 2) | (1ull << 19) | (1ull << 20) |
                                         (1ull << 23) | (1ull << 25) | (1ull << 27) | (1ull << 29) | (1ull << 30) |
                                         (1ull << 32) | (1ull << 33) | (1ull << 34) | (1ull << 35);

}  // namespace

// The span points at constants that live for the whole run, so callers may keep it. Role and
// cluster role kinds share a table, as do their bindings.
std::span<const TableColumn> builtin_columns(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Nodes: return kNodes;
        case ResourceKind::Namespaces: return kNamespaces;
        case ResourceKind::Events: return kEvents;
        case ResourceKind::Pods: return kPods;
        case ResourceKind::Deployments: return kDeployments;
        case ResourceKind::DaemonSets: return kDaemonSets;
        case ResourceKind::StatefulSets: return kStatefulSets;
        case ResourceKind::ReplicaSets: return kReplicaSets;
        case ResourceKind::Jobs: return kJobs;
        case ResourceKind::CronJobs: return kCronJobs;
        case ResourceKind::Services: return kServices;
        case ResourceKind::Ingresses: return kIngresses;
        case ResourceKind::Endpoints: return kEndpoints;
        case ResourceKind::NetworkPolicies: return kNetworkPolicies;
        case ResourceKind::ConfigMaps: return kConfigMaps;
        case ResourceKind::Secrets: return kSecrets;
        case ResourceKind::Hpas: return kHpas;
        case ResourceKind::Pvcs: return kPvcs;
        case ResourceKind::Pvs: return kPvs;
        case ResourceKind::StorageClasses: return kStorageClasses;
        case ResourceKind::ServiceAccounts: return kServiceAccounts;
        case ResourceKind::Roles:
        case ResourceKind::ClusterRoles: return kRoles;
        case ResourceKind::RoleBindings:
        case ResourceKind::ClusterRoleBindings: return kBindings;
        case ResourceKind::HelmReleases: return kHelm;
        case ResourceKind::Crds: return kCrds;
        case ResourceKind::ArgoApps: return kArgo;
        // A kind without a table, such as Dynamic, gets an empty span, so loops over its columns
        // do nothing.
        default: return {};
    }
}

bool kind_is_namespaced(ResourceKind kind) {
    const auto b = kind_byte(kind);
    // The range test must come first, since shifting a 64-bit value by 64 or more is undefined.
    // Byte 19 finds its bit set and gives false; byte 3 finds it clear and gives true, as does any
    // byte from 64 on.
    return b >= 64 || !((kClusterScoped >> b) & 1u);
}

std::string_view GroupBy::label() const {
    switch (tag) {
        case Tag::None: return "None";
        case Tag::Deployment: return "Deployment";
        case Tag::Namespace: return "Namespace";
        case Tag::Status: return "Status";
        case Tag::Cluster: return "Cluster";
        // The only label that is not a literal: it is a view of the column's title, valid as long
        // as the text behind that title.
        case Tag::Column: return title;
    }
    return "None";
}

// The choices start with None, followed by Deployment and Namespace where they apply, then the
// columns in display order. Cluster is not offered here. For Pods the loop adds Restarts as column
// 0, Node as column 1 and then Status.
std::vector<GroupBy> group_by_choices(ResourceKind kind) {
    std::vector<GroupBy> out{GroupBy::of(GroupBy::Tag::None)};
    if (kind_is_namespaced(kind)) {
        if (kind == ResourceKind::Pods || kind == ResourceKind::ReplicaSets || kind == ResourceKind::Jobs)
            out.push_back(GroupBy::of(GroupBy::Tag::Deployment));
        out.push_back(GroupBy::of(GroupBy::Tag::Namespace));
    }
    bool status_added = false;
    const auto columns = builtin_columns(kind);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto title = columns[i].title;
        // Skipped titles still count in i, so the index stored with a later choice remains the
        // true cell position.
        if (title == "Age" || title == "Usage" || title == "Updated") continue;
        if (title == "Status") {
            // Status becomes its own tag instead of a column index, and the flag keeps it to one
            // choice even if a table named it twice.
            if (!status_added) out.push_back(GroupBy::of(GroupBy::Tag::Status));
            status_added = true;
            continue;
        }
        out.push_back(GroupBy::by_column(i, title));
    }
    return out;
}

std::string resource_view_id(ResourceKind kind, const ApiResourceEntry* chosen) {
    // With no type chosen yet, the Resources view falls back to its plain view id. With Deployment
    // chosen it becomes "deployments.apps", so each type has an id of its own.
    if (kind == ResourceKind::Dynamic && chosen) return resource_name(*chosen);
    return std::string(view_id(kind));
}

std::vector<VisibleColumn> visible_columns(std::span<const TableColumn> columns, const ColumnLayout& layout) {
    std::vector<VisibleColumn> out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        // Without a shown callback, every column is kept.
        if (layout.shown && !layout.shown(c.title)) continue;
        float width = c.width;
        if (layout.narrow) {
            // A narrow window overrules the stored user width and only ever shrinks: for Pods,
            // Node goes from 156 to 132 and Age from 64 to 52, while Restarts stays at 74.
            width = std::min(width, c.title == "Age" ? 52.0f : 132.0f);
        } else if (auto user = layout.user_width ? layout.user_width(c.title) : std::nullopt) {
            // A stored width is taken as it is and also wins over the cap for an open inspector: a
            // stored 200 stays 200.
            width = *user;
        } else if (layout.row_selected) {
            // Reached only without a stored width: Node shrinks from 156 to 118, Age keeps its 64.
            width = std::min(width, 118.0f);
        }
        // Here i is the position before hiding. If Restarts is hidden, Node comes first in the
        // result but still carries index 1, so its cell is found correctly.
        out.push_back({c.title, i, width});
    }
    return out;
}

}  // namespace kelmo::kube
