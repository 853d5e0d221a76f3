#pragma once
// The short usage history the overview's sparklines draw: one sample per
// snapshot load, at most 40, with a synthetic lead-in on an empty ring so
// that the first frame already shows a line.
#include <vector>

#include "kube/cluster_snapshot.h"

namespace kelmo::app {

struct UsageSample {
    float cpu_percent = 0;
    float memory_percent = 0;
    float disk_percent = 0;
    float pods_running = 0;
    float pods = 0;
    float warnings = 0;
    float latency_ms = 0;
    friend bool operator==(const UsageSample&, const UsageSample&) = default;
};

inline constexpr std::size_t kUsageRingSize = 40;

// What the nodes that report usage add up to. CPU and memory percent are the
// share of the summary's capacity in use, the figure the overview's gauge
// captions spell out as "in use / capacity" under them (the mean of the
// nodes' percentages when the summary has no capacity): with nodes of
// different sizes the plain mean would read 53% over "40.0 / 72 vCPU". Disk
// percent is the mean of the nodes'; the sums of cores and GiB in use.
struct ClusterUsage {
    float cpu_percent = 0, memory_percent = 0, disk_percent = 0;
    float used_cores = 0, used_memory_gib = 0;
};
ClusterUsage cluster_usage(const kube::ClusterSnapshot& snapshot);

// The sample of a snapshot: the cluster's usage (0 without usage) and four
// summary figures.
UsageSample usage_sample_of(const kube::ClusterSnapshot& snapshot);

// Appends (append) or replaces the newest sample (!append); an empty ring is
// seeded with 18 samples first.
void record_usage_sample(std::vector<UsageSample>& ring, const kube::ClusterSnapshot& snapshot, bool append);

}  // namespace kelmo::app
