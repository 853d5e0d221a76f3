#pragma once
// The X-ray page's rows, built from the tree of one kind.
#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/records/xray_page_state.h"

namespace kelmo::app {

// One row per node, and unless its key is collapsed its children, depth first.
// A key is the parent's key, ">" and the node's row key, or "kind/namespace/name"
// for a node of no row (a container, a missing object).
void flatten_xray_tree(std::span<const kube::XrayNode> nodes, std::size_t depth, const std::string& parent,
                       const std::set<std::string>& collapsed, std::vector<XrayRow>& out);
// The roots that pass the filter (by their rows, or by name without one), flattened.
XrayView build_xray_view(const std::vector<kube::XrayNode>& roots, const kube::ClusterSnapshot& snapshot,
                         kube::ResourceKind kind, const std::string& filter, const std::set<std::string>& collapsed);

}  // namespace kelmo::app
