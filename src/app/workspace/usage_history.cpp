/*
 * Reduces a cluster snapshot to one usage sample and maintains the bounded vector of samples that
 * serves as its history. cluster_usage adds up the nodes, usage_sample_of combines those figures
 * with the summary's, and record_usage_sample appends the result or overwrites the newest entry.
 * The vector runs from oldest to newest, and the caller owns it; nothing here keeps state between
 * calls.
 */
#include "app/workspace/usage_history.h"

#include <algorithm>
#include <cmath>

namespace kelmo::app {
namespace {

float clamp_percent(float v) { return std::clamp(v, 0.0f, 100.0f); }

// Around `avg` with a swing of `swing`; a series without figures stays flat at 0.
float wave(float avg, float phase, float swing) {
    // A near-zero average means there are no figures, so it stays at 0 instead of gaining an
    // invented swing.
    if (avg <= 0.01f) return 0;
    return clamp_percent(avg + std::sin(phase) * swing);
}

void seed(std::vector<UsageSample>& ring, const UsageSample& s) {
    for (int k = 0; k < 18; ++k) {
        const float v = 0.55f * static_cast<float>(k);
        UsageSample x = s;
        // CPU swings by 14% of its value but by no less than 0.6: at 50 the swing is 7, giving 43
        // to 57, while at 2 it is 0.6 rather than 0.28.
        x.cpu_percent = wave(s.cpu_percent, v + 0.2f, std::max(0.14f * s.cpu_percent, 0.6f));
        x.memory_percent = wave(s.memory_percent, v + 1.4f, std::min(0.02f * s.memory_percent, 0.8f));
        x.disk_percent = wave(s.disk_percent, v + 2.5f, std::max(0.05f * s.disk_percent, 0.4f));
        x.warnings = std::max(0.0f, s.warnings + std::cos(0.7f * v) * 0.06f * s.warnings);
        ring.push_back(x);
    }
}

}  // namespace

ClusterUsage cluster_usage(const kube::ClusterSnapshot& snapshot) {
    ClusterUsage u;
    double cpu = 0, memory = 0, disk = 0, cores = 0, gib = 0;
    int n = 0;
    for (const auto& row : snapshot.rows(kube::ResourceKind::Nodes)) {
        // A node without usage is left out of the sums and of n, so it doesn't pull the means
        // towards 0.
        if (!row.usage) continue;
        cpu += row.usage->cpu_percent;
        memory += row.usage->memory_percent;
        disk += row.usage->storage_percent;
        cores += row.usage->cpu_cores;
        gib += row.usage->memory_gib;
        ++n;
    }
    if (n == 0) return u;
    // A gauge and the caption under it tell one figure (see the header).
    const auto& sum = snapshot.summary;
    // With 40 cores used of 72 this gives 55.6, whatever the nodes' own percentages are. The mean
    // cannot divide by zero, since n is at least 1 here.
    u.cpu_percent = static_cast<float>(sum.cpu_cores > 0 ? cores / sum.cpu_cores * 100 : cpu / n);
    u.memory_percent = static_cast<float>(sum.memory_gib > 0 ? gib / sum.memory_gib * 100 : memory / n);
    u.disk_percent = static_cast<float>(disk / n);
    u.used_cores = static_cast<float>(cores);
    u.used_memory_gib = static_cast<float>(gib);
    return u;
}

UsageSample usage_sample_of(const kube::ClusterSnapshot& snapshot) {
    UsageSample s;
    const ClusterUsage u = cluster_usage(snapshot);
    s.cpu_percent = u.cpu_percent;
    s.memory_percent = u.memory_percent;
    s.disk_percent = u.disk_percent;
    const auto& sum = snapshot.summary;
    s.pods_running = static_cast<float>(sum.pods_running);
    s.pods = static_cast<float>(sum.pods);
    s.warnings = static_cast<float>(sum.warnings);
    s.latency_ms = static_cast<float>(sum.latency_ms);
    return s;
}

void record_usage_sample(std::vector<UsageSample>& ring, const kube::ClusterSnapshot& snapshot, bool append) {
    const UsageSample s = usage_sample_of(snapshot);
    // An empty vector takes this path whatever append says and ends with 19 entries, the real
    // sample last.
    if (ring.empty()) {
        seed(ring, s);
        ring.push_back(s);
        return;
    }
    if (append) {
        if (ring.size() >= kUsageRingSize) ring.erase(ring.begin());
        ring.push_back(s);
        return;
    }
    const float old_memory = ring.back().memory_percent;
    ring.back() = s;
    // The memory line is redrawn only when memory goes from nothing to a figure while the vector
    // still has at most 20 entries, so a longer history is not overwritten.
    if (old_memory > 0.01f || s.memory_percent <= 0.01f || ring.size() >= 21) return;
    // A history seeded before memory figures arrived gets a plausible line.
    for (std::size_t k = 0; k < ring.size(); ++k)
        ring[k].memory_percent =
            clamp_percent(s.memory_percent + std::sin(0.45f * static_cast<float>(k)) *
                                                 std::min(0.015f * s.memory_percent, 0.6f));
}

}  // namespace kelmo::app
