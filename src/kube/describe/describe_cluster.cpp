/*
 * Builds the describe text of a node and of a namespace by appending fields, headings and tables
 * to a DescribeLines that the caller owns. Most values are looked up in the object's JSON by
 * pointer, and some take the row's own data when the object lacks them. The node text ends with a
 * pod table, for which the snapshot's pods are filtered by node and their container requests and
 * limits summed per pod. Nothing is kept between calls, and sections are added in the order of the
 * push calls.
 */
#include <cmath>
#include <cstdint>

#include "kube/catalog/object_matching.h"
#include "kube/describe/describe_kinds.h"
#include "kube/describe/describe_lists.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// "350m", "1152Mi"; "0 (0%)" for nothing.
std::string quantity_text(double sum, double scale, const char* unit) {
    // Written as a negated comparison so that NaN also ends here; "sum <= 0" would let it through
    // to llround, which has no defined result for it.
    if (!(sum > 0)) return "0 (0%)";
    const double v = sum * scale;
    // llround is unspecified outside the integer range, so anything from 9.2e18 up, just under
    // INT64_MAX, is clamped first. 0.35 cores times 1000 gives "350m". A tiny positive sum such as
    // 0.0004 cores rounds to "0m", not "0 (0%)".
    const std::int64_t n = v >= 9.2e18 ? INT64_MAX : std::llround(v);
    return std::to_string(n) + unit;
}

}  // namespace

std::vector<std::vector<std::string>> non_terminated_pod_rows(const ResourceRow& node, const std::vector<ResourceRow>& pods) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& pod : pods) {
        if (!pod_runs_on_node(node, pod)) continue;
        double cpu_req = 0, cpu_lim = 0, mem_req = 0, mem_lim = 0;
        // Amounts are summed as numbers before formatting, so containers asking for 0.1 and 0.25
        // cores show as a single "350m".
        for (const auto& c : pod.containers) {
            cpu_req += parse_cpu_cores(c.cpu_request);
            cpu_lim += parse_cpu_cores(c.cpu_limit);
            mem_req += parse_memory_gib(c.memory_request);
            mem_lim += parse_memory_gib(c.memory_limit);
        }
        // The seven cells must stay in the order of the header list in describe_node. Cores scale
        // by 1000 to millicores and GiB by 1024 to Mi. A pod without a namespace gets an empty
        // cell, so the columns don't shift.
        rows.push_back({pod.ns.value_or(""), pod.name, quantity_text(cpu_req, 1000, "m"), quantity_text(cpu_lim, 1000, "m"),
                        quantity_text(mem_req, 1024, "Mi"), quantity_text(mem_lim, 1024, "Mi"), pod.age});
    }
    return rows;
}

std::vector<std::vector<std::string>> node_pod_rows(const ResourceRow& node, const ClusterSnapshot& snapshot) {
    return non_terminated_pod_rows(node, snapshot.rows(ResourceKind::Pods));
}

void describe_node(DescribeLines& lines, const ResourceRow& row, const Json& o, const ClusterSnapshot& snapshot) {
    push_field(lines, 0, "Name", row.name);
    push_field(lines, 0, "Roles", row.cells.empty() ? std::string("<none>") : row.cells[0]);
    push_field(lines, 0, "Labels", map_text(json_pointer_at(o, "/metadata/labels"), row.labels));
    push_field(lines, 0, "Annotations", map_text(json_pointer_at(o, "/metadata/annotations"), row.annotations));
    if (auto created = json_scalar_text(o, "/metadata/creationTimestamp")) push_field(lines, 0, "CreationTimestamp", *created);
    push_field(lines, 0, "Taints", joined_element_texts(o, "/spec/taints", "\n", "<none>", taint_text));
    // Only a JSON boolean true reads as "true"; a missing member, null or the string "true" all
    // give "false".
    const Json* unschedulable = json_pointer_at(o, "/spec/unschedulable");
    push_field(lines, 0, "Unschedulable",
               unschedulable && unschedulable->is_boolean() && unschedulable->get<bool>() ? "true" : "false");
    describe_conditions(lines, o, row.conditions);
    if (const Json* a = json_pointer_at(o, "/status/addresses"); a && a->is_array() && !a->empty())
        push_field(lines, 0, "Addresses", joined_element_texts(o, "/status/addresses", "\n", "", address_text));
    // Each pair holds the printed heading and the member name under /status. A block that is
    // missing or not an object is skipped before its heading is written.
    for (const auto& [heading, member] : {std::pair{"Capacity", "capacity"}, std::pair{"Allocatable", "allocatable"}}) {
        const Json* block = json_pointer_at(o, std::string("/status/") + member);
        if (!block || !block->is_object()) continue;
        push_heading(lines, 0, heading);
        for (const auto& [k, v] : block->items()) push_field(lines, 1, k, json_display_text(v));
    }
    if (const Json* info = json_pointer_at(o, "/status/nodeInfo"); info && info->is_object()) {
        push_heading(lines, 0, "System Info");
        for (const auto& [k, v] : info->items()) push_field(lines, 1, prettify_key(k), json_display_text(v));
    }
    if (auto cidr = json_scalar_text(o, "/spec/podCIDR")) push_field(lines, 0, "PodCIDR", *cidr);
    // Fetched once so that the total and the table below come from the same rows.
    const auto pods = node_pod_rows(row, snapshot);
    push_field(lines, 0, "Non-terminated Pods", "(" + std::to_string(pods.size()) + " in total)");
    if (!pods.empty())
        push_table(lines, {"Namespace", "Name", "CPU Requests", "CPU Limits", "Memory Requests", "Memory Limits", "Age"}, pods);
}

void describe_namespace(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    push_field(lines, 0, "Name", row.name);
    push_field(lines, 0, "Labels", map_text(json_pointer_at(o, "/metadata/labels"), row.labels));
    push_field(lines, 0, "Annotations", map_text(json_pointer_at(o, "/metadata/annotations"), row.annotations));
    push_field(lines, 0, "Status", json_scalar_text(o, "/status/phase").value_or(row.status));
    push_text(lines, 0, "");
    push_text(lines, 0, "No resource quota.");
    push_text(lines, 0, "");
    push_text(lines, 0, "No LimitRange resource.");
}

}  // namespace kelmo::kube
