/*
 * Joins several contexts' snapshots in stages: counters, errors and namespaces are gathered first,
 * then every row's key is decided, and only then are the rows copied and strung together. The key
 * pass has to finish before the copying starts, because it fills the marks that the copying
 * threads only read. It also fills the origins map, which ties each joined key to its context's
 * index and lets joined_row_key find a row again later. The input snapshots are borrowed through
 * plain pointers, so they must be non-null and stay alive and unchanged until the join returns.
 */
#include "app/mesh/mesh_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <iterator>
#include <set>
#include <system_error>

namespace kelmo::app {

namespace {

// One NaN or infinity would swallow the whole sum, so such a value counts as 0 and the other
// contexts' figures still show.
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

using KindRows = std::map<kube::ResourceKind, std::vector<kube::ResourceRow>>;
// Per kind, which of a context's rows get its name in front of the key.
using Prefixed = std::map<kube::ResourceKind, std::vector<bool>>;

// May run on a helper thread, so it touches nothing but its arguments. The marks run parallel to
// the list by position, and at() throws for a kind that the key pass made no entry for.
KindRows copy_context_rows(const JoinedContext& j, const Prefixed& prefixed) {
    KindRows out;
    for (const auto& [kind, list] : j.snapshot->lists) {
        auto& into = out[kind];
        into.reserve(list.size());
        const auto& marks = prefixed.at(kind);
        for (std::size_t r = 0; r < list.size(); ++r) {
            into.push_back(list[r]);
            if (marks[r]) into.back().id = j.name + "/" + into.back().id;
        }
    }
    return out;
}

// The copies are most of a join's time (every row's object is copied), and
// each context's are independent once the keys are decided: the contexts
// after the first copy on threads of their own.
std::vector<KindRows> copy_rows(const std::vector<JoinedContext>& joined, const std::vector<Prefixed>& prefixed) {
    // Sized up front, so each context's rows land in the slot of its mesh position, whichever
    // thread ends first.
    std::vector<KindRows> out(joined.size());
    std::vector<std::future<KindRows>> helpers;
    for (std::size_t i = 1; i < joined.size(); ++i) {
        try {
            // The launch policy forces a real thread, not a deferred call. Without cref, async
            // would copy the marks and the JoinedContext; the references hold because both vectors
            // outlive the futures.
            helpers.push_back(std::async(std::launch::async, copy_context_rows, std::cref(joined[i]), std::cref(prefixed[i])));
        } catch (const std::system_error&) {
            break;  // no thread to be had: the rest are copied here
        }
    }
    if (!joined.empty()) out[0] = copy_context_rows(joined[0], prefixed[0]);
    // Helper k holds context k + 1. With four contexts and no thread for the last, helpers has two
    // entries: contexts 1 and 2 are collected and context 3 is copied here.
    for (std::size_t i = 1; i < joined.size(); ++i)
        out[i] = i - 1 < helpers.size() ? helpers[i - 1].get() : copy_context_rows(joined[i], prefixed[i]);
    return out;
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
    // The start value for the "and" over all contexts below; a join of nothing is not a demo.
    sum.demo = !joined.empty();
    std::set<std::string> namespaces;
    std::size_t rows = 0;
    for (const auto& j : joined)
        for (const auto& [kind, list] : j.snapshot->lists) rows += list.size();
    origins->reserve(rows);
    for (const auto& j : joined) {
        const auto& o = j.snapshot->summary;
        // Latencies are not added: the slowest context stands for the mesh.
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
        // A kind's list that failed in any context shows its error, not an empty view.
        for (const auto& [kind, text] : j.snapshot->list_errors) {
            auto& into = s.list_errors[kind];
            into += (into.empty() ? "" : "\n") + j.name + ": " + text;
        }
        // The join is as old as its oldest part: contexts fetched at 10:05 and 10:00 give 10:00. A
        // default time means none was set and is passed over.
        if (j.snapshot->fetched_at != std::chrono::system_clock::time_point{} &&
            (s.fetched_at == std::chrono::system_clock::time_point{} || j.snapshot->fetched_at < s.fetched_at))
            s.fetched_at = j.snapshot->fetched_at;
    }
    // Keys first, in mesh order: a key already taken gets the context's name in front.
    std::vector<Prefixed> prefixed(joined.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        const auto& j = joined[i];
        for (const auto& [kind, list] : j.snapshot->lists) {
            // Indexing makes the entry even for an empty list, which copy_context_rows needs for
            // its at().
            auto& marks = prefixed[i][kind];
            marks.reserve(list.size());
            for (const auto& row : list) {
                // Asked before the row's own key goes in, or every row would look taken. If "a"
                // and "b" both hold "default/web", a's row keeps that key and b's becomes
                // "b/default/web", each recorded with its context's index.
                const bool taken = origins->contains(row.id);
                marks.push_back(taken);
                (*origins)[taken ? j.name + "/" + row.id : row.id] = j.index;
            }
        }
    }
    for (auto& part : copy_rows(joined, prefixed)) {
        for (auto& [kind, list] : part) {
            // A kind that loaded with no rows still gets its empty list here, so it stays apart
            // from a kind that is absent.
            auto& into = s.lists[kind];
            if (into.empty()) {
                into = std::move(list);
                continue;
            }
            into.reserve(into.size() + list.size());
            std::move(list.begin(), list.end(), std::back_inserter(into));
        }
    }
    s.namespace_names.assign(namespaces.begin(), namespaces.end());
    // Counted from the union, not summed: "default" in three clusters is one namespace.
    sum.namespaces = s.namespace_names.size();
    // The lists were only set end to end, so events need one sort across contexts; being stable,
    // it keeps mesh order among equal times.
    if (auto it = s.lists.find(kube::ResourceKind::Events); it != s.lists.end() && it->second.size() >= 2)
        std::stable_sort(it->second.begin(), it->second.end(),
                         [](const kube::ResourceRow& a, const kube::ResourceRow& b) { return a.created > b.created; });
    out.origins = std::move(origins);
    return out;
}

// A key counts as the context's own only if the map gives it to that index. With "default/web"
// held by index 0, index 1 named "b" gets "b/default/web"; a key the map lacks gets the prefix
// too.
std::string joined_row_key(const RowOrigins& origins, std::size_t index, std::string_view context, const std::string& key) {
    if (auto it = origins.find(key); it != origins.end() && it->second == index) return key;
    return std::string(context) + "/" + key;
}

std::vector<std::string> mesh_error_lines(const std::map<std::size_t, std::string>& errors,
                                          const std::vector<kube::ContextInfo>& contexts) {
    std::vector<std::string> lines;
    for (const auto& [i, text] : errors)
        lines.push_back((i < contexts.size() ? contexts[i].name : std::string("?")) + ": " + text);
    return lines;
}

}  // namespace kelmo::app
