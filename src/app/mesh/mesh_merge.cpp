#include "app/mesh/mesh_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace kelmo::app {

namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

std::string joined_versions(const std::vector<JoinedContext>& joined) {
    std::vector<std::string> versions;
    for (const auto& j : joined) {
        const auto& v = j.snapshot->summary.version;
        if (!v.empty() && std::find(versions.begin(), versions.end(), v) == versions.end()) versions.push_back(v);
    }
    if (versions.empty()) return {};
    if (versions.size() == 1) return versions[0];
    if (versions.size() == 2) return versions[0] + ", " + versions[1];
    return fmt::format("{}, {} +{}", versions[0], versions[1], versions.size() - 2);
}

}  // namespace

MeshJoin join_mesh_snapshots(const std::vector<JoinedContext>& joined) {
    MeshJoin out;
    auto origins = std::make_shared<RowOrigins>();
    kube::ClusterSnapshot& s = out.snapshot;
    auto& sum = s.summary;
    std::string names;
    for (const auto& j : joined) names += (names.empty() ? "" : "+") + j.name;
    sum.context = "mesh:" + names;
    sum.server = fmt::format("{} clusters", joined.size());
    sum.version = joined_versions(joined);
    sum.demo = !joined.empty();
    std::set<std::string> namespaces;
    std::size_t rows = 0;
    for (const auto& j : joined)
        for (const auto& [kind, list] : j.snapshot->lists) rows += list.size();
    origins->reserve(rows);
    for (const auto& j : joined) {
        const auto& o = j.snapshot->summary;
        sum.latency_ms = std::max(sum.latency_ms, o.latency_ms);
        sum.nodes_ready += o.nodes_ready;
        sum.nodes += o.nodes;
        sum.pods_running += o.pods_running;
        sum.pods_pending += o.pods_pending;
        sum.pods_failed += o.pods_failed;
        sum.pods_succeeded += o.pods_succeeded;
        sum.pods += o.pods;
        sum.deployments_ready += o.deployments_ready;
        sum.deployments += o.deployments;
        sum.daemonsets_ready += o.daemonsets_ready;
        sum.daemonsets += o.daemonsets;
        sum.statefulsets_ready += o.statefulsets_ready;
        sum.statefulsets += o.statefulsets;
        sum.services += o.services;
        sum.ingresses += o.ingresses;
        sum.helm_releases += o.helm_releases;
        sum.crds += o.crds;
        sum.cpu_cores = finite_or_zero(sum.cpu_cores) + finite_or_zero(o.cpu_cores);
        sum.memory_gib = finite_or_zero(sum.memory_gib) + finite_or_zero(o.memory_gib);
        sum.warnings += o.warnings;
        sum.demo = sum.demo && o.demo;
        namespaces.insert(j.snapshot->namespace_names.begin(), j.snapshot->namespace_names.end());
        for (const auto& line : j.snapshot->errors) s.errors.push_back(j.name + ": " + line);
        if (j.snapshot->fetched_at != std::chrono::system_clock::time_point{} &&
            (s.fetched_at == std::chrono::system_clock::time_point{} || j.snapshot->fetched_at < s.fetched_at))
            s.fetched_at = j.snapshot->fetched_at;
        for (const auto& [kind, list] : j.snapshot->lists) {
            auto& into = s.lists[kind];
            into.reserve(into.size() + list.size());
            for (const auto& row : list) {
                kube::ResourceRow copy = row;
                if (origins->contains(copy.id)) copy.id = j.name + "/" + copy.id;
                (*origins)[copy.id] = j.index;
                into.push_back(std::move(copy));
            }
        }
    }
    s.namespace_names.assign(namespaces.begin(), namespaces.end());
    sum.namespaces = s.namespace_names.size();
    if (auto it = s.lists.find(kube::ResourceKind::Events); it != s.lists.end() && it->second.size() >= 2)
        std::stable_sort(it->second.begin(), it->second.end(),
                         [](const kube::ResourceRow& a, const kube::ResourceRow& b) { return a.created > b.created; });
    out.origins = std::move(origins);
    return out;
}

std::vector<std::string> mesh_error_lines(const std::map<std::size_t, std::string>& errors,
                                          const std::vector<kube::ContextInfo>& contexts) {
    std::vector<std::string> lines;
    for (const auto& [i, text] : errors)
        lines.push_back((i < contexts.size() ? contexts[i].name : std::string("?")) + ": " + text);
    return lines;
}

}  // namespace kelmo::app
