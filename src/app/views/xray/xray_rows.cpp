/*
 * Turns trees of related objects into the flat list of rows a page draws. build_xray_view picks
 * the roots that pass the filter, tallies them and hands each to flatten_xray_tree, which appends
 * the root and its unfolded descendants to one shared vector. Folds come in as a set of row keys,
 * so a node must get the same key on each build to stay folded.
 */
#include "app/views/xray/xray_rows.h"

#include <unordered_map>

#include "app/views/cluster_tools/cluster_tools.h"
#include "kube/filter/resource_filter.h"
#include "kube/xray/xray_tree.h"

namespace kelmo::app {

// Each row's key is passed down as the parent of its children: from an empty parent, target a
// gives ">a" and its child b gives ">a>b". One object under two parents therefore folds separately
// in each place.
void flatten_xray_tree(std::span<const kube::XrayNode> nodes, std::size_t depth, const std::string& parent,
                       const std::set<std::string>& collapsed, std::vector<XrayRow>& out) {
    for (const auto& node : nodes) {
        XrayRow row;
        // A node of a row is keyed by the row's key: two same-named objects
        // (of two clusters of one table) fold apart.
        row.key = parent + ">" + (node.target ? *node.target
                                              : node.kind_label + "/" + node.ns.value_or("") + "/" + node.name);
        row.collapsed = collapsed.contains(row.key);
        row.target = node.target;
        row.name = node.name;
        row.detail = node.detail;
        row.ns = node.ns;
        row.kind_label = node.kind_label;
        row.icon = node.kind_label == "Container" || node.kind_label == "InitContainer" ? "box" : kind_icon(node.kind);
        row.depth = depth;
        row.has_children = !node.children.empty();
        row.missing = node.missing;
        row.own_status = node.status;
        row.target_kind = node.kind;
        // A root shows the worst status of its whole tree, so trouble stays visible while it is
        // folded. A tree of 4 nodes has 3 descendants.
        if (depth == 0) {
            row.shown_status = kube::xray_worst_status(node);
            row.descendants = kube::xray_node_count(node) - 1;
        } else {
            row.shown_status = node.status;
        }
        // Both values are taken before the row is moved away. A reference into out would not do,
        // as the recursion can reallocate it.
        const bool open = !row.collapsed;
        std::string key = row.key;
        out.push_back(std::move(row));
        if (open) flatten_xray_tree(node.children, depth + 1, key, collapsed, out);
    }
}

XrayView build_xray_view(const std::vector<kube::XrayNode>& roots, const kube::ClusterSnapshot& snapshot,
                         kube::ResourceKind kind, const std::string& filter, const std::set<std::string>& collapsed) {
    XrayView view;
    view.total_roots = roots.size();
    const auto parsed = kube::ResourceFilter::parse(filter);
    const bool everything = parsed.needle.empty() && parsed.requirements.empty() && parsed.mode == kube::FilterMode::Plain &&
                            !parsed.invalid;
    // The keys borrow the ids of the snapshot's rows, so the map must not outlive them.
    std::unordered_map<std::string_view, const kube::ResourceRow*> by_key;
    if (!everything)
        for (const auto& r : snapshot.rows(kind)) by_key.emplace(r.id, &r);
    for (const auto& root : roots) {
        if (!everything) {
            const auto it = root.target ? by_key.find(*root.target) : by_key.end();
            const bool pass = it != by_key.end() ? parsed.matches(*it->second, std::nullopt)
                                                 : root.name.find(parsed.needle) != std::string::npos;
            if (!pass) continue;
        }
        ++view.shown_roots;
        // Judged on the tree, not on the rows, so a folded root still counts; a filtered one does
        // not.
        const std::uint8_t worst = kube::xray_worst_status(root);
        if (worst == kube::kXrayWarning || worst == kube::kXrayError) ++view.attention;
        flatten_xray_tree(std::span<const kube::XrayNode>(&root, 1), 0, "", collapsed, view.rows);
    }
    return view;
}

}  // namespace kelmo::app
