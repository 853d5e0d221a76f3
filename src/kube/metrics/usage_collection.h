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
    UsageRange range = UsageRange::Hour;
};

// Fails only when the context cannot be connected; every other source that
// fails leaves its figures absent.
core::Task<Result<PodUsage>> collect_usage_metrics(UsageRequest request);
// The same against a connected API.
core::Task<PodUsage> collect_pod_usage(std::shared_ptr<KubeApi> api, UsageRequest request);
// The synthetic record of the demo cluster: fixed curves by the container's
// position and the same network rates for every pod. Like the demo's other
// fixed figures they are not counted from the pod's row.
PodUsage demo_pod_usage(const std::vector<std::string>& containers, UsageRange range);

}  // namespace kelmo::kube
