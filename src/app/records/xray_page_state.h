#pragma once
// What the X-ray page keeps: the roots built for (snapshot, kind, namespace),
// the flattened view for those plus the filter and the collapsed set, and the
// list's scroll state.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gui/list.h"
#include "kube/cluster_snapshot.h"
#include "kube/xray_node.h"

namespace kelmo::app {

struct XrayRow {
    std::string key;
    std::optional<std::string> target;
    std::string name;
    std::string detail;
    std::optional<std::string> ns;
    std::string kind_label;
    std::string_view icon;
    std::size_t depth = 0;
    std::uint64_t descendants = 0;  // roots only
    bool collapsed = false;
    bool has_children = false;
    bool missing = false;
    std::uint8_t shown_status = 3;  // the subtree's worst on roots
    std::uint8_t own_status = 3;
    kube::ResourceKind target_kind = kube::ResourceKind::Other;
};

struct XrayView {
    std::vector<XrayRow> rows;
    std::uint64_t shown_roots = 0;
    std::uint64_t total_roots = 0;
    std::uint64_t attention = 0;
};

struct XrayRootsCache {
    std::uint64_t generation = 0;
    kube::ResourceKind kind = kube::ResourceKind::Other;
    std::optional<std::string> ns;
    std::shared_ptr<const std::vector<kube::XrayNode>> roots;
};

struct XrayViewCache {
    std::string filter;
    std::optional<std::string> ns;
    std::uint64_t generation = 0;
    kube::ResourceKind kind = kube::ResourceKind::Other;
    std::uint64_t collapse_generation = 0;
    std::uint64_t chip_clicks = 0;
    std::shared_ptr<const XrayView> view;
};

struct XrayPageState {
    std::set<std::string> collapsed;
    std::uint64_t collapse_generation = 0;
    // Kind chip clicks, the selected chip's too: each starts the list afresh,
    // at its top with the rows entering again, though the kind stays.
    std::uint64_t chip_clicks = 0;
    std::optional<XrayRootsCache> roots_cache;
    std::optional<XrayViewCache> view_cache;
    gui::ListState list;
};

// The page's kind chips.
struct XrayKindChip {
    const char* label;
    kube::ResourceKind kind;
};
inline constexpr XrayKindChip kXrayKindChips[8] = {
    {"Deployments", kube::ResourceKind::Deployments}, {"StatefulSets", kube::ResourceKind::StatefulSets},
    {"DaemonSets", kube::ResourceKind::DaemonSets},   {"CronJobs", kube::ResourceKind::CronJobs},
    {"Jobs", kube::ResourceKind::Jobs},               {"Pods", kube::ResourceKind::Pods},
    {"Services", kube::ResourceKind::Services},       {"Ingresses", kube::ResourceKind::Ingresses}};

}  // namespace kelmo::app
