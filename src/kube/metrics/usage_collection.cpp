/*
 * Gathers CPU, memory, storage, network and volume figures of one pod into a PodUsage.
 * collect_pod_usage first makes a row per requested container, then fills the rows from Prometheus
 * when an endpoint is known or found, and from the metrics API otherwise. Both routes also fetch
 * the kubelet stats, which merge_kubelet applies last to fill remaining gaps. A failed source
 * leaves its fields unset and does not fail the collection; demo requests get computed figures
 * without a connection.
 */
#include "kube/metrics/usage_collection.h"

#include <cmath>
#include <map>
#include <numbers>

#include "core/sleep.h"
#include "kube/client_cache.h"
#include "kube/describe/list_operations.h"
#include "kube/metrics/kubelet_stats.h"
#include "kube/metrics/prometheus.h"

namespace kelmo::kube {

namespace {
using Samples = Result<std::vector<PromSample>>;
using SeriesList = Result<std::vector<PromSeries>>;

// Label "container" to value; unlabelled samples dropped, the later one wins.
std::map<std::string, double> by_container(const std::optional<Samples>& samples) {
    // An empty optional and a failed Result both give an empty map, so one failed query blanks its
    // own column and leaves the others alone.
    if (!samples || !*samples) return {};
    return container_sample_values(**samples);
}

std::map<std::string, std::vector<double>> series_by_container(const std::optional<SeriesList>& series) {
    std::map<std::string, std::vector<double>> out;
    if (!series || !*series) return out;
    for (const auto& s : **series)
        if (auto it = s.labels.find("container"); it != s.labels.end()) out[it->second] = s.values;
    return out;
}

// Meant for the ungrouped sums, which have at most one sample.
std::optional<double> first_value(const std::optional<Samples>& samples) {
    if (!samples || !*samples || (*samples)->empty()) return std::nullopt;
    return (*samples)->front().value;
}

// Keeps "no figure" apart from a measured 0.
std::optional<double> lookup(const std::map<std::string, double>& m, const std::string& name) {
    auto it = m.find(name);
    return it == m.end() ? std::nullopt : std::optional<double>(it->second);
}

// Endpoint, request, usage and kubelet are references held across awaits, so the caller has to
// keep them alive until this task ends. collect_pod_usage does so by awaiting it while they sit in
// its own frame.
core::Task<void> merge_prometheus(std::shared_ptr<KubeApi> api, const PromEndpoint& endpoint, const UsageRequest& r,
                                  PodUsage& usage, std::optional<KubeletPodStats>& kubelet) {
    core::Executor& executor = co_await core::this_executor();
    auto instant = [&](PromQuery q) {
        return core::spawn(executor, prom_instant_query(api, endpoint, prom_query_text(q, r.ns, r.pod)));
    };
    auto ranged = [&](PromQuery q) {
        return core::spawn(executor, prom_range_query(api, endpoint, prom_query_text(q, r.ns, r.pod),
                                                      usage_range_seconds(r.range)));
    };
    // All nine reads are spawned before the first await, so they can overlap instead of adding up
    // their waiting times.
    auto cpu = instant(PromQuery::CpuUsage);
    auto memory = instant(PromQuery::MemoryWorkingSet);
    auto throttling = instant(PromQuery::CpuThrottling);
    auto fs = instant(PromQuery::FsUsage);
    auto rx = instant(PromQuery::NetworkReceive);
    auto tx = instant(PromQuery::NetworkTransmit);
    auto cpu_range = ranged(PromQuery::CpuUsage);
    auto memory_range = ranged(PromQuery::MemoryWorkingSet);
    auto stats = core::spawn(executor, kubelet_pod_stats(api, r.node, r.ns, r.pod));

    auto cpu_map = by_container(co_await cpu);
    auto memory_map = by_container(co_await memory);
    auto throttling_map = by_container(co_await throttling);
    auto fs_map = by_container(co_await fs);
    usage.network_rx = first_value(co_await rx);
    usage.network_tx = first_value(co_await tx);
    auto cpu_history = series_by_container(co_await cpu_range);
    auto memory_history = series_by_container(co_await memory_range);
    // The outer optional belongs to the spawned task, the inner one to kubelet_pod_stats; kubelet
    // stays empty if either is.
    if (auto s = co_await stats) kubelet = std::move(*s);

    for (auto& row : usage.containers) {
        row.cpu = lookup(cpu_map, row.name);
        row.memory = lookup(memory_map, row.name);
        // The ratio is NaN for a container without CFS periods; such a value leaves the field
        // unset.
        if (auto t = lookup(throttling_map, row.name); t && std::isfinite(*t)) row.cpu_throttled = t;
        row.ephemeral_storage = lookup(fs_map, row.name);
        if (auto it = cpu_history.find(row.name); it != cpu_history.end()) row.cpu_history = it->second;
        if (auto it = memory_history.find(row.name); it != memory_history.end()) row.memory_history = it->second;
    }
}

// The fallback without Prometheus: it supplies current CPU and memory, while history, throttling
// and network figures stay unset. Its reference parameters must outlive the task as well.
core::Task<void> merge_metrics_api(std::shared_ptr<KubeApi> api, const UsageRequest& r, PodUsage& usage,
                                   std::optional<KubeletPodStats>& kubelet) {
    core::Executor& executor = co_await core::this_executor();
    auto metrics = core::spawn(executor, pod_metrics_usage(api, r.ns, r.pod));
    auto stats = core::spawn(executor, kubelet_pod_stats(api, r.node, r.ns, r.pod));
    auto figures = co_await metrics;
    // Taken over before the early return below, so volumes and storage survive a failure of the
    // metrics API.
    if (auto s = co_await stats) kubelet = std::move(*s);
    if (!figures || !*figures) co_return;
    for (auto& row : usage.containers) {
        auto it = (*figures)->find(row.name);
        if (it == (*figures)->end()) continue;
        row.cpu = it->second.first;
        row.memory = it->second.second;
    }
}

void merge_kubelet(const std::optional<KubeletPodStats>& kubelet, PodUsage& usage) {
    if (!kubelet) return;
    for (auto& row : usage.containers) {
        // A figure already set from Prometheus wins, even when it is 0; the kubelet fills in only
        // what is missing.
        if (row.ephemeral_storage) continue;
        if (auto it = kubelet->containers.find(row.name); it != kubelet->containers.end())
            row.ephemeral_storage = it->second;
    }
    usage.volumes = kubelet->volumes;
}

PromEndpoint demo_endpoint() { return PromEndpoint{"observability", "prometheus-server", "", 9090, false}; }
}  // namespace

PodUsage demo_pod_usage(const std::vector<std::string>& containers, UsageRange range) {
    PodUsage usage;
    usage.network_rx = 182000.0;
    usage.network_tx = 64000.0;
    usage.range = range;
    usage.endpoint = demo_endpoint();
    for (std::size_t i = 0; i < containers.size(); ++i) {
        ContainerUsage row;
        row.name = containers[i];
        const double b = double(i + 1);
        const double c = 1.7 * double(i);
        for (int k = 0; k < 60; ++k) {
            const double theta = 2 * std::numbers::pi * k / 60;
            // theta covers one turn over the 60 points, so the main wave passes through two full
            // periods.
            double e = 2 * theta + c;
            row.cpu_history.push_back(
                std::max(0.0, std::sin(e) * 0.07 / b + 0.18 / b + std::cos(3.7 * e) * 0.35 * 0.07 / b));
            e = 2 * theta + c + 0.5;
            row.memory_history.push_back(
                std::max(0.0, std::sin(e) * 41943040 + 325058560 / b + std::cos(3.7 * e) * 14680064));
        }
        row.cpu_throttled = i == 0 ? 0.12 : 0.0;
        row.ephemeral_storage = 88080384 / b;
        // The current figure is the last history point, so number and curve end at the same value.
        row.cpu = row.cpu_history.back();
        row.memory = row.memory_history.back();
        usage.containers.push_back(std::move(row));
    }
    return usage;
}

// Holds the request by value, which keeps it alive for the merge tasks that refer to it. The
// result has a row for each requested container, in request order, even when no source answers.
core::Task<PodUsage> collect_pod_usage(std::shared_ptr<KubeApi> api, UsageRequest r) {
    PodUsage usage;
    usage.range = r.range;
    for (const auto& name : r.containers) {
        ContainerUsage row;
        row.name = name;
        usage.containers.push_back(std::move(row));
    }
    std::optional<PromEndpoint> endpoint = r.endpoint_hint.endpoint;
    // A hint marked as searched is taken as it is, also when it holds no endpoint; that skips a
    // repeated discovery and goes straight to the metrics API.
    if (!r.endpoint_hint.searched) {
        auto found = discover_prom_endpoint(api);
        endpoint = co_await std::move(found);
    }
    std::optional<KubeletPodStats> kubelet;
    if (endpoint) {
        auto merge = merge_prometheus(api, *endpoint, r, usage, kubelet);
        co_await std::move(merge);
    } else {
        auto merge = merge_metrics_api(api, r, usage, kubelet);
        co_await std::move(merge);
    }
    // Has to follow the merge, because it fills only storage figures that are still unset.
    merge_kubelet(kubelet, usage);
    // Moved only now, since merge_prometheus worked on a reference to it.
    usage.endpoint = std::move(endpoint);
    co_return usage;
}

// Only the connection can make this fail; after that, problems show as unset fields.
core::Task<Result<PodUsage>> collect_usage_metrics(UsageRequest r) {
    if (r.demo) co_return demo_pod_usage(r.containers, r.range);
    auto connect = connect_context(r.context, false);
    auto clients = co_await std::move(connect);
    if (!clients) co_return std::move(clients).error();
    auto collect = collect_pod_usage(clients->client, std::move(r));
    co_return co_await std::move(collect);
}

}  // namespace kelmo::kube
