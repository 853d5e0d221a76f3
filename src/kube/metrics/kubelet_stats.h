#pragma once
// The pod's figures from its node's kubelet (ephemeral storage, claim-backed
// volumes) and from the metrics API (CPU and memory per container).
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/kube_api.h"
#include "kube/metrics/usage_records.h"

namespace kelmo::kube {

struct KubeletPodStats {
    std::map<std::string, double> containers;  // ephemeral bytes: rootfs plus logs
    std::vector<VolumeUsage> volumes;
};

// (cores, bytes) per container name.
using PodMetricsFigures = std::map<std::string, std::pair<double, double>>;

// The pod's entry of a stats summary; "pod not in kubelet stats" without one.
Result<KubeletPodStats> pod_stats_from_summary(const nlohmann::ordered_json& summary, const std::string& ns,
                                               const std::string& pod);
// Nothing without a node, and nothing for any failure (not reported further).
core::Task<std::optional<KubeletPodStats>> kubelet_pod_stats(std::shared_ptr<KubeApi> api,
                                                             std::optional<std::string> node, std::string ns,
                                                             std::string pod);

PodMetricsFigures pod_metrics_from_object(const nlohmann::ordered_json& object);
core::Task<Result<PodMetricsFigures>> pod_metrics_usage(std::shared_ptr<KubeApi> api, std::string ns, std::string pod);

}  // namespace kelmo::kube
