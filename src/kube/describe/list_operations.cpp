#include "kube/describe/list_operations.h"
#include "kube/checks/snapshot_index.h"

#include "kube/catalog/cell_values.h"
#include "kube/catalog/object_rows.h"
#include "kube/xray/xray_tree.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

std::vector<ResourceRow> rows_with_column_cells(const std::vector<Json>& objects,
                                                const std::vector<ResourceTableColumn>& columns,
                                                const ApiResourceEntry& context) {
    std::vector<ResourceRow> rows;
    rows.reserve(objects.size());
    for (const auto& o : objects) {
        std::vector<std::string> cells;
        cells.reserve(columns.size());
        for (const auto& c : columns) cells.push_back(jsonpath_cell_text(o, c.json_path));
        rows.push_back(resource_row_from_object(context, o, std::move(cells)));
    }
    return rows;
}

std::vector<ResourceRow> rows_from_list_items(std::vector<Json> items, const ApiResourceEntry& resource) {
    std::vector<ResourceRow> rows;
    rows.reserve(items.size());
    const std::string api_version = resource.group.empty() ? resource.version : resource.group + "/" + resource.version;
    for (auto& item : items) {
        if (item.is_object()) {
            if (!item.contains("apiVersion")) item["apiVersion"] = api_version;
            if (!item.contains("kind")) item["kind"] = resource.kind;
        }
        rows.push_back(resource_row_from_object(resource, std::move(item), {}));
    }
    return rows;
}

std::vector<ContextInfo> agent_contexts(const std::vector<ContextInfo>& contexts) {
    std::vector<ContextInfo> out;
    for (const auto& c : contexts) {
        if (c.demo) continue;
        ContextInfo kept;
        kept.name = c.name;
        kept.cluster = c.cluster;
        kept.server = c.server;
        kept.ns = c.ns;
        kept.current = c.current;
        out.push_back(std::move(kept));
    }
    return out;
}

std::vector<XrayNode> xray_nodes_for_rows(const ClusterSnapshot& s, const std::vector<ResourceRow>& rows, ResourceKind kind) {
    const SnapshotIndex index(s);
    std::vector<XrayNode> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(xray_tree_of_row(index, kind, row));
    return out;
}

std::vector<XrayNode> xray_pod_nodes(const ClusterSnapshot& s, const std::vector<ResourceRow>& pod_rows) {
    const SnapshotIndex index(s);
    std::vector<XrayNode> out;
    out.reserve(pod_rows.size());
    for (const auto& pod : pod_rows) {
        XrayNode node = xray_node_from_row(pod);
        node.children = xray_pod_spec_children(index, pod).children;
        out.push_back(std::move(node));
    }
    return out;
}

std::map<std::string, double> container_sample_values(const std::vector<MetricSample>& samples) {
    std::map<std::string, double> out;
    for (const auto& s : samples)
        if (auto it = s.labels.find("container"); it != s.labels.end()) out[it->second] = s.value;
    return out;
}

NamedEntries plugin_env_filter(const NamedEntries& variables) {
    NamedEntries out;
    for (const auto& v : variables)
        if (!v.first.empty() && v.first.find('-') == std::string::npos && v.first != "GROUPS" && v.first != "USER")
            out.push_back(v);
    return out;
}

std::optional<std::pair<std::string, std::string>> find_named_entry(const NamedEntries& entries, std::string_view name) {
    for (const auto& e : entries)
        if (e.first == name) return e;
    return std::nullopt;
}

bool argo_kind_filter(const Json& resource, std::string_view kind) {
    if (!resource.is_object()) return false;
    auto k = resource.find("kind");
    auto g = resource.find("group");
    return k != resource.end() && k->is_string() && k->get_ref<const std::string&>() == kind && g != resource.end() &&
           g->is_string() && g->get_ref<const std::string&>() == "argoproj.io";
}

}  // namespace kelmo::kube
