#include "kube/cluster_snapshot.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

double quantity(const Json& map, const char* key, double (*parse)(std::string_view)) {
    auto v = json_string(map, {key});
    return v ? parse(*v) : 0.0;
}

std::uint64_t count_status(const std::vector<ResourceRow>& rows, std::string_view word) {
    std::uint64_t n = 0;
    for (const auto& r : rows)
        if (r.status == word) ++n;
    return n;
}

}  // namespace

const std::vector<ResourceRow>& ClusterSnapshot::rows(ResourceKind kind) const {
    static const std::vector<ResourceRow> none;
    auto it = lists.find(kind);
    return it == lists.end() ? none : it->second.rows();
}

void ClusterSnapshot::set_rows_if_empty(ResourceKind kind, std::vector<ResourceRow> rows) {
    auto& list = lists[kind];
    if (list.empty()) list = std::move(rows);
}

void ClusterSnapshot::merge_rows(ResourceKind kind, std::vector<ResourceRow> rows) {
    auto& list = lists[kind];
    for (auto& r : rows) {
        bool present = false;
        for (const auto& e : list)
            if (e.name == r.name && e.ns == r.ns) present = true;
        if (!present) list.push_back(std::move(r));
    }
}

NodeFigures node_figures(const std::vector<Json>& nodes) {
    NodeFigures f;
    for (const auto& node : nodes) {
        const Json* status = json_at(node, {"status"});
        if (!status || !status->is_object()) continue;
        const Json* capacity = json_at(*status, {"capacity"});
        const Json* alloc = json_at(*status, {"allocatable"});
        const Json* offered = alloc ? alloc : capacity;
        if (offered && offered->is_object()) {
            f.allocatable[json_string(node, {"metadata", "name"}).value_or("")] =
                ResourceUsage{quantity(*offered, "cpu", parse_cpu_cores), quantity(*offered, "ephemeral-storage", parse_memory_gib),
                              quantity(*offered, "memory", parse_memory_gib)};
        }
        if (capacity && capacity->is_object()) {
            f.cpu_cores += quantity(*capacity, "cpu", parse_cpu_cores);
            f.memory_gib += quantity(*capacity, "memory", parse_memory_gib);
        }
        if (const Json* conds = json_at(*status, {"conditions"}); conds && conds->is_array()) {
            for (const auto& c : *conds) {
                if (json_string(c, {"type"}) == std::string("Ready") && json_string(c, {"status"}) == std::string("True")) {
                    ++f.nodes_ready;
                    break;
                }
            }
        }
    }
    return f;
}

void count_first_batch(ClusterSummary& s, const std::vector<ResourceRow>& pods, const std::vector<ResourceRow>& deployments,
                       const std::vector<ResourceRow>& events) {
    s.pods = pods.size();
    s.pods_running = s.pods_pending = s.pods_succeeded = 0;
    for (const auto& p : pods) {
        const std::string& w = p.status;
        if (w == "Running") ++s.pods_running;
        else if (w == "Pending" || w.find("Init") != std::string::npos || w.find("Creating") != std::string::npos) ++s.pods_pending;
        else if (w == "Succeeded" || w == "Completed") ++s.pods_succeeded;
    }
    std::uint64_t counted = s.pods_running + s.pods_pending + s.pods_succeeded;
    s.pods_failed = s.pods > counted ? s.pods - counted : 0;
    s.deployments = deployments.size();
    s.deployments_ready = 0;
    for (const auto& d : deployments)
        if (d.ready.value_or(0) >= d.desired.value_or(0)) ++s.deployments_ready;
    s.warnings = count_status(events, "Warning");
}

void count_second_batch(ClusterSummary& s, const ClusterSnapshot& snap) {
    const auto& ds = snap.rows(ResourceKind::DaemonSets);
    const auto& sts = snap.rows(ResourceKind::StatefulSets);
    s.daemonsets = ds.size();
    s.daemonsets_ready = count_status(ds, "Ready");
    s.statefulsets = sts.size();
    s.statefulsets_ready = count_status(sts, "Ready");
    s.ingresses = snap.rows(ResourceKind::Ingresses).size();
    s.helm_releases = snap.rows(ResourceKind::HelmReleases).size();
    s.crds = snap.rows(ResourceKind::Crds).size();
}

}  // namespace kelmo::kube
