#pragma once
// What the overview dashboard shows, worked out once per frame from the
// workspace's snapshot, usage history and mesh state before anything is drawn.
// Only bounded parts of the lists are kept; rows are borrowed from the
// snapshot for the frame.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/workspace/usage_history.h"
#include "gui/color.h"
#include "kube/cluster_snapshot.h"
#include "kube/resource_row.h"
#include "ui/theme.h"

namespace kelmo::app {

inline constexpr std::size_t kRecentEvents = 16;
inline constexpr std::size_t kAttentionPods = 5;
inline constexpr std::size_t kNodeBars = 8;
inline constexpr std::size_t kNamespaceBars = 6;

struct OverviewFigures;

struct NodeBar {
    std::string key;
    std::string name;
    float peak = 0;
    gui::Hsla color;
};

struct NamespacePods {
    std::string ns;
    std::uint64_t count = 0;
    friend bool operator==(const NamespacePods&, const NamespacePods&) = default;
};

// The mesh's part of the header.
struct MeshFigures {
    std::size_t size = 0;       // selected contexts; mesh mode from 2
    std::size_t connected = 0;  // loaded and not failed
    bool any_failed = false;
};

struct OverviewInputs {
    const kube::ClusterSnapshot* snapshot = nullptr;
    const std::vector<UsageSample>* usage = nullptr;
    bool loading = false;
    std::string scope_label;
    // The server the kubeconfig gives the shown context (one context only): the header's
    // address until a snapshot brings its own, also when the load failed.
    std::string context_server;
    MeshFigures mesh;
};

struct OverviewFigures {
    std::string scope_label;
    std::string api_server;
    std::string server_version;
    std::uint64_t latency_ms = 0;
    std::uint64_t nodes_ready = 0, nodes_total = 0, namespace_count = 0;
    std::uint64_t running_pods = 0, total_pods = 0, failing_pods = 0, warning_events = 0;
    double cpu_capacity_cores = 0, memory_capacity_gib = 0;
    std::size_t node_count = 0;  // all node rows
    float avg_cpu_pct = 0, avg_disk_pct = 0, avg_memory_pct = 0;
    float used_cores = 0, used_memory_gib = 0;
    std::vector<float> memory_series, disk_series, cpu_series, running_pods_series, warnings_series;
    std::vector<NodeBar> node_bars;
    std::vector<NamespacePods> namespace_pods;
    float namespace_pods_max = 1;
    std::vector<const kube::ResourceRow*> attention_pods;
    std::vector<const kube::ResourceRow*> recent_events;
    MeshFigures mesh;
    bool empty = false, loading = false, no_data = false;
    gui::Hsla skeleton_color;
};

// The status word is none of "Running", "Succeeded", "Completed" (exact).
bool needs_attention(const kube::ResourceRow& pod);
// The six namespaces with the most pods, most first, ties by name; pods
// without one count as "default".
std::vector<NamespacePods> namespace_pod_counts(const std::vector<kube::ResourceRow>& pods);
// The count of the pods-by-namespace card: the summary's pods ("30 total pods").
std::string namespace_pods_caption(const OverviewFigures& f);
// A node column's peak: the larger of CPU and memory percent, 0 without usage.
float node_peak(const kube::ResourceRow& node);
// The gauges' arc colour: danger from 88, caution from 70, else success.
gui::Hsla usage_tone(float percent, const ui::KelmoTheme& theme);

OverviewFigures overview_figures(const OverviewInputs& in, const ui::KelmoTheme& theme);

}  // namespace kelmo::app
