#pragma once
// A Prometheus-compatible server (Prometheus or VictoriaMetrics) found among
// the cluster's Services and asked through the API server's service proxy.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task.h"
#include "kube/kube_api.h"
#include "kube/metrics/usage_records.h"

namespace kelmo::kube {

struct PromCandidate {
    std::uint8_t rank = 0;  // lower is tried first
    PromEndpoint endpoint;
};

struct PromSample {
    std::map<std::string, std::string> labels;
    double value = 0;
};

struct PromSeries {
    std::map<std::string, std::string> labels;
    std::vector<double> values;
};

// The PromQL texts of one pod's usage.
enum class PromQuery { CpuUsage, MemoryWorkingSet, CpuThrottling, FsUsage, NetworkReceive, NetworkTransmit };
std::string prom_query_text(PromQuery query, std::string_view ns, std::string_view pod);

// The candidates of a Service list, tried in the returned order.
std::vector<PromCandidate> prom_candidates(const nlohmann::ordered_json& service_list);
// The first candidate answering "vector(1)"; none for every failure.
core::Task<std::optional<PromEndpoint>> discover_prom_endpoint(std::shared_ptr<KubeApi> api);

std::string prom_base_path(const PromEndpoint& endpoint);
std::string percent_encode_query(std::string_view text);

Result<std::vector<PromSample>> prom_samples_from_reply(const nlohmann::ordered_json& reply);
std::vector<PromSeries> prom_series_from_reply(const nlohmann::ordered_json& reply);
// The step of a range query over the window: a sixtieth, at least 15 s.
std::int64_t prom_range_step(std::int64_t window_seconds);
std::string prom_range_path(const PromEndpoint& endpoint, std::string_view query, std::int64_t window_seconds,
                            std::int64_t now_seconds);

core::Task<Result<std::vector<PromSample>>> prom_instant_query(std::shared_ptr<KubeApi> api, PromEndpoint endpoint,
                                                               std::string query);
core::Task<Result<std::vector<PromSeries>>> prom_range_query(std::shared_ptr<KubeApi> api, PromEndpoint endpoint,
                                                             std::string query, std::int64_t window_seconds);

}  // namespace kelmo::kube
