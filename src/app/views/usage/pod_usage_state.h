#pragma once
// The selected pod's usage record of a workspace window and the loop keeping
// it fresh: the last outcome, the fetch under way, where each context's
// Prometheus was found and the locally sampled history used without one.
// Pods are keyed by (context, namespace, name), so a same-named pod
// elsewhere never shows another's figures.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "gui/entity.h"
#include "kube/metrics/usage_collection.h"

namespace kelmo::app {

struct PodUsageKey {
    std::string context;
    std::string ns;
    std::string pod;
    friend auto operator<=>(const PodUsageKey&, const PodUsageKey&) = default;
};

struct AppliedPodUsage {
    PodUsageKey key;
    std::chrono::nanoseconds applied_at{0};  // on the app's foreground clock
    kube::UsageRange range = kube::UsageRange::Hour;
    std::optional<kube::PodUsage> usage;
};

inline constexpr std::size_t kUsageHistoryCap = 240;
inline constexpr std::chrono::seconds kUsageFreshFor{15};

using UsageCollector = std::function<core::Task<Result<kube::PodUsage>>(kube::UsageRequest)>;

struct PodUsageState {
    kube::UsageRange usage_range = kube::UsageRange::Hour;
    std::optional<AppliedPodUsage> pod_usage;
    std::optional<std::pair<PodUsageKey, kube::UsageRange>> usage_in_flight;
    // Per context: absent when searched and none found.
    std::map<std::string, kube::EndpointHint> prometheus_targets;
    std::map<std::pair<PodUsageKey, std::string>, std::deque<std::pair<double, double>>> usage_history;
    // How long the refresh task waits after applying an outcome.
    std::chrono::milliseconds refresh_after = kUsageFreshFor;
    // Fetches run through this (collect_usage_metrics unless a test says otherwise).
    UsageCollector collector;
    // The refresh tasks; they hold the workspace weakly and end with it.
    std::vector<core::JoinHandle<>> refreshes;
    std::uint64_t fetches_started = 0;
};

// The app's records, one per workspace window (by its entity), made on first
// use and dropped when that workspace is released (its window closed).
struct PodUsageStates {
    std::map<gui::EntityId, std::shared_ptr<PodUsageState>> by_workspace;
};

}  // namespace kelmo::app
