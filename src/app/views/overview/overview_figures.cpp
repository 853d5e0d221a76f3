/*
 * Reduces one cluster snapshot and its usage history to the plain values the overview cards draw.
 * overview_figures does the whole job: it copies the summary, picks the first few events, pods and
 * nodes, averages the usage, and then settles whether the page is empty, loading or without data.
 * The event and pod lists hold pointers into the snapshot, so the snapshot must outlive the
 * figures.
 */
#include "app/views/overview/overview_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/views/overview/overview_style.h"
#include "ui/skeleton.h"

namespace kelmo::app {

using kube::ResourceKind;
using kube::ResourceRow;
using namespace overview;

// Compares the status text exactly; an empty or unknown status counts as needing attention.
bool needs_attention(const ResourceRow& pod) {
    return pod.status != "Running" && pod.status != "Succeeded" && pod.status != "Completed";
}

// The map's keys are views into the pod rows, so they become strings before the function returns.
// Pods without a namespace count under "default".
std::vector<NamespacePods> namespace_pod_counts(const std::vector<ResourceRow>& pods) {
    std::unordered_map<std::string_view, std::uint64_t> counts;
    for (const auto& pod : pods) ++counts[pod.ns ? std::string_view(*pod.ns) : std::string_view("default")];
    std::vector<NamespacePods> out;
    out.reserve(counts.size());
    for (const auto& [ns, n] : counts) out.push_back({std::string(ns), n});
    std::sort(out.begin(), out.end(), [](const NamespacePods& a, const NamespacePods& b) {
        // Ties go by name because the map has no fixed order, and equal bars could otherwise swap
        // places between renders.
        return a.count != b.count ? a.count > b.count : a.ns < b.ns;
    });
    // Cut only after sorting, so the largest namespaces are the ones kept.
    if (out.size() > kNamespaceBars) out.resize(kNamespaceBars);
    return out;
}

// Takes the summary's total, so pods of namespaces cut from the chart are still counted.
std::string namespace_pods_caption(const OverviewFigures& f) { return fmt::format("{} total pods", f.total_pods); }

float node_peak(const ResourceRow& node) {
    if (!node.usage) return 0;
    const float cpu = node.usage->cpu_percent, memory = node.usage->memory_percent;
    // std::max would return a NaN first argument, so it is caught here. A NaN memory value needs
    // no check: the comparison is false and cpu is returned.
    if (std::isnan(cpu)) return memory;
    return std::max(cpu, memory);
}

gui::Hsla usage_tone(float percent, const ui::KelmoTheme& theme) {
    if (percent >= 88) return theme.color(kDanger);
    if (percent >= 70) return theme.color(kCaution);
    return theme.color(kSuccess);  // below 70, or not a number
}

namespace {

// A line needs two points, so with fewer than two samples each series repeats its current value
// and draws flat. It reads the averages and counts from f, which must be filled first.
void fill_series(OverviewFigures& f, const std::vector<UsageSample>* usage) {
    if (!usage || usage->size() < 2) {
        f.memory_series.assign(2, f.avg_memory_pct);
        f.disk_series.assign(2, f.avg_disk_pct);
        f.cpu_series.assign(2, f.avg_cpu_pct);
        f.running_pods_series.assign(2, static_cast<float>(f.running_pods));
        f.warnings_series.assign(2, static_cast<float>(f.warning_events));
        return;
    }
    for (auto* s : {&f.memory_series, &f.disk_series, &f.cpu_series, &f.running_pods_series, &f.warnings_series})
        s->reserve(usage->size());
    for (const auto& s : *usage) {
        f.memory_series.push_back(s.memory_percent);
        f.disk_series.push_back(s.disk_percent);
        f.cpu_series.push_back(s.cpu_percent);
        f.running_pods_series.push_back(s.pods_running);
        f.warnings_series.push_back(s.warnings);
    }
}

}  // namespace

OverviewFigures overview_figures(const OverviewInputs& in, const ui::KelmoTheme& theme) {
    // An empty snapshot stands in for a null one, so everything below works on a valid reference
    // and yields zeros and empty lists.
    static const kube::ClusterSnapshot kNone;
    const kube::ClusterSnapshot& snap = in.snapshot ? *in.snapshot : kNone;
    const auto& sum = snap.summary;
    OverviewFigures f;
    f.scope_label = in.scope_label;
    f.api_server = sum.server.empty() ? in.context_server : sum.server;
    f.server_version = sum.version;
    f.latency_ms = sum.latency_ms;
    f.nodes_ready = sum.nodes_ready;
    f.nodes_total = sum.nodes;
    f.namespace_count = sum.namespaces;
    f.running_pods = sum.pods_running;
    f.total_pods = sum.pods;
    f.failing_pods = sum.pods_failed;
    f.warning_events = sum.warnings;
    f.cpu_capacity_cores = sum.cpu_cores;
    f.memory_capacity_gib = sum.memory_gib;
    f.mesh = in.mesh;

    const auto& nodes = snap.rows(ResourceKind::Nodes);
    const auto& pods = snap.rows(ResourceKind::Pods);
    const auto& events = snap.rows(ResourceKind::Events);
    f.node_count = nodes.size();

    for (std::size_t i = 0; i < events.size() && i < kRecentEvents; ++i) f.recent_events.push_back(&events[i]);
    for (const auto& pod : pods) {
        if (!needs_attention(pod)) continue;
        f.attention_pods.push_back(&pod);
        // Stops at the limit, so these are the first matches in snapshot order, not the worst
        // ones.
        if (f.attention_pods.size() == kAttentionPods) break;
    }

    const ClusterUsage usage = cluster_usage(snap);
    f.avg_cpu_pct = usage.cpu_percent;
    f.avg_disk_pct = usage.disk_percent;
    f.avg_memory_pct = usage.memory_percent;
    f.used_cores = usage.used_cores;
    f.used_memory_gib = usage.used_memory_gib;
    fill_series(f, in.usage);

    static constexpr int kBarColors[5] = {kAccentSoft, kAccent, kSuccess, kCaution, kInfo};
    for (std::size_t i = 0; i < nodes.size() && i < kNodeBars; ++i) {
        const float peak = node_peak(nodes[i]);
        // From 88 percent the danger colour replaces the positional one, the same limit usage_tone
        // uses.
        const gui::Hsla color = peak >= 88 ? theme.color(kDanger) : theme.color(kBarColors[i % 5]);
        f.node_bars.push_back({nodes[i].id, nodes[i].name, peak, color});
    }

    f.namespace_pods = namespace_pod_counts(pods);
    // The list is sorted, so the front holds the maximum; the value 1 avoids a division by zero in
    // the chart.
    f.namespace_pods_max =
        f.namespace_pods.empty() || f.namespace_pods.front().count == 0 ? 1.f
                                                                         : static_cast<float>(f.namespace_pods.front().count);

    // Exactly one of loading and no_data is set when empty holds, and neither is otherwise, so a
    // refresh over existing data does not bring the skeleton back.
    f.empty = nodes.empty() && sum.pods == 0;
    f.loading = f.empty && in.loading;
    f.no_data = f.empty && !in.loading;
    f.skeleton_color = ui::skeleton_color(theme);
    return f;
}

}  // namespace kelmo::app
