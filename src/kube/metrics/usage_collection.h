#pragma once
// One pod's usage record, gathered from a Prometheus-compatible server (or
// the metrics API when there is none) and the kubelet of its node.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/kube_api.h"
#include "kube/metrics/usage_records.h"
#include "kube/resource_row.h"

namespace kelmo::kube {

struct UsageRequest {
    std::string context;
    std::string ns;
    std::string pod;
    std::vector<std::string> containers;  // the rows wanted, in order
    std::optional<std::string> node;
    EndpointHint endpoint_hint;
    bool demo = false;
    // The demo pod's own figures: its row's usage and which of its containers run.
    std::optional<RowUsage> demo_figures;
    std::vector<bool> demo_running;
    UsageRange range = UsageRange::Hour;
};

// Fails only when the context cannot be connected; every other source that
// fails leaves its figures absent.
core::Task<Result<PodUsage>> collect_usage_metrics(UsageRequest request);
// The same against a connected API.
core::Task<PodUsage> collect_pod_usage(std::shared_ptr<KubeApi> api, UsageRequest request);
// The synthetic record of the demo cluster. Given the pod's own figures, its
// running containers share the pod's CPU and memory in use (the last point of
// each history) and a container that does not run uses nothing. The network
// rates are the same for every pod.
PodUsage demo_pod_usage(const std::vector<std::string>& containers, UsageRange range,
                        const std::optional<RowUsage>& pod = std::nullopt, const std::vector<bool>& running = {});

}  // namespace kelmo::kube
