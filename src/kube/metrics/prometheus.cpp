/*
 * Finds a Prometheus-compatible server among the cluster's Services, then builds, sends and
 * decodes queries to it. Discovery ranks Services by name and port and probes them in turn with
 * the same instant query that later reads use. Each query goes through prom_base_path and
 * percent_encode_query to get_api_json, which puts it under the time limit. Decoding is tolerant:
 * samples that cannot be read are skipped and do not fail the whole reply.
 */
#include "kube/metrics/prometheus.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <set>

#include "core/ascii.h"
#include "kube/catalog/object_matching.h"
#include "kube/kube_client.h"
#include "kube/metrics/api_json.h"

namespace kelmo::kube {

namespace {
using Json = nlohmann::ordered_json;

// cAdvisor also exports series with an empty container label for the whole pod and "POD" for the
// sandbox container; without these two filters they would show up as extra containers.
std::string container_selector(std::string_view ns, std::string_view pod) {
    return fmt::format(R"(namespace="{}",pod="{}",container!="",container!="POD")", ns, pod);
}

// Network counters belong to the pod's shared sandbox and not to single containers, so the
// container filters above would remove them.
std::string pod_selector(std::string_view ns, std::string_view pod) {
    return fmt::format(R"(namespace="{}",pod="{}")", ns, pod);
}

// The unreserved characters of a URI. Plain ASCII ranges keep the answer independent of the
// locale, unlike isalnum.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Parts of names that accompany Prometheus without being the query server:
// "prometheus-node-exporter" contains "prometheus" and is still ruled out by this list.
constexpr std::string_view kNotPrometheus[] = {"operator",   "node-exporter", "alertmanager", "kube-state", "pushgateway",
                                               "adapter",    "coredns",       "kubelet",      "blackbox",   "grafana"};

// Judges a Service by its lowercased name together with a port it must expose; either one alone is
// not enough. A Service without a string name is dropped, while a missing namespace becomes an
// empty string.
std::optional<PromCandidate> candidate_of(const Json& service) {
    if (!service.is_object()) return std::nullopt;
    const Json* meta = service.contains("metadata") && service["metadata"].is_object() ? &service["metadata"] : nullptr;
    if (!meta || !meta->contains("name") || !(*meta)["name"].is_string()) return std::nullopt;
    std::string name = (*meta)["name"].get<std::string>();
    std::string ns = meta->contains("namespace") && (*meta)["namespace"].is_string()
                         ? (*meta)["namespace"].get<std::string>()
                         : std::string();
    std::set<std::uint16_t> ports;
    Json::json_pointer ports_at("/spec/ports");
    if (service.contains(ports_at) && service.at(ports_at).is_array()) {
        for (const auto& p : service.at(ports_at)) {
            if (p.is_object() && p.contains("port") && p["port"].is_number_integer())
                ports.insert(std::uint16_t(p["port"].get<std::int64_t>()));
        }
    }
    std::string n = core::ascii_lower(name);
    auto make = [&](std::uint8_t rank, std::string prefix, std::uint16_t port, bool vm) {
        return PromCandidate{rank, PromEndpoint{ns, name, std::move(prefix), port, vm}};
    };
    // The cluster version of VictoriaMetrics serves the Prometheus API below a tenant path, here
    // tenant 0. The single-node version below serves it at the root, hence its empty prefix.
    if (contains(n, "vmselect") && ports.count(8481)) return make(1, "/select/0/prometheus", 8481, true);
    if ((contains(n, "vmsingle") || contains(n, "victoria-metrics-single")) && ports.count(8428))
        return make(1, "", 8428, true);
    // With port 9090, "prometheus-k8s" gets rank 2, "prometheus-operated" rank 3 and
    // "prometheus-alertmanager" no candidate at all.
    if (contains(n, "prometheus") && ports.count(9090) &&
        std::none_of(std::begin(kNotPrometheus), std::end(kNotPrometheus), [&](auto w) { return contains(n, w); }))
        return make(n == "prometheus-operated" ? 3 : 2, "", 9090, false);
    return std::nullopt;
}

// Prometheus sends sample values as JSON strings because JSON numbers have no NaN or infinity.
// Those spellings are matched by hand, and anything else must be a number from the first character
// to the last: "1.5" is read, "1.5x" is not.
std::optional<double> read_prom_number(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    std::string_view s = v.get_ref<const std::string&>();
    if (s == "NaN") return std::nan("");
    if (s == "+Inf" || s == "Inf") return INFINITY;
    if (s == "-Inf") return -INFINITY;
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return out;
}

std::map<std::string, std::string> labels_of(const Json& element) {
    std::map<std::string, std::string> labels;
    if (!element.is_object()) return labels;
    auto metric = element.find("metric");
    if (metric == element.end()) return labels;
    for (auto& [k, v] : string_members(*metric)) labels[k] = std::move(v);
    return labels;
}

// Null means there is no result array, which both decoders treat as an empty result. Otherwise the
// pointer refers into reply and lives as long as it does.
const Json* result_array(const Json& reply) {
    Json::json_pointer at("/data/result");
    if (!reply.is_object() || !reply.contains(at) || !reply.at(at).is_array()) return nullptr;
    return &reply.at(at);
}

std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

// The container queries sum by container, so each sample carries the label that callers use to
// match it to a container. The network queries sum without a grouping and give at most one
// unlabelled sample.
std::string prom_query_text(PromQuery query, std::string_view ns, std::string_view pod) {
    const std::string c = container_selector(ns, pod);
    switch (query) {
        case PromQuery::CpuUsage:
            return "sum by (container) (rate(container_cpu_usage_seconds_total{" + c + "}[5m]))";
        case PromQuery::MemoryWorkingSet:
            return "sum by (container) (container_memory_working_set_bytes{" + c + "})";
        // The share of CFS periods in which the container was throttled: 30 throttled out of 120
        // periods gives 0.25. With no periods in the window the division 0/0 yields NaN, which
        // callers have to expect.
        case PromQuery::CpuThrottling:
            return "sum by (container) (rate(container_cpu_cfs_throttled_periods_total{" + c +
                   "}[5m])) / sum by (container) (rate(container_cpu_cfs_periods_total{" + c + "}[5m]))";
        case PromQuery::FsUsage:
            return "sum by (container) (container_fs_usage_bytes{" + c + "})";
        case PromQuery::NetworkReceive:
            return "sum(rate(container_network_receive_bytes_total{" + pod_selector(ns, pod) + "}[5m]))";
        case PromQuery::NetworkTransmit:
            return "sum(rate(container_network_transmit_bytes_total{" + pod_selector(ns, pod) + "}[5m]))";
    }
    return {};
}

std::vector<PromCandidate> prom_candidates(const Json& service_list) {
    std::vector<PromCandidate> out;
    if (!service_list.is_object()) return out;
    auto items = service_list.find("items");
    if (items == service_list.end() || !items->is_array()) return out;
    for (const auto& s : *items)
        if (auto c = candidate_of(s)) out.push_back(std::move(*c));
    // The stable sort keeps Services of equal rank in the order of the list, so the same list
    // gives the same probing order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
    return out;
}

// Candidates are probed one after another, each under the default limit of get_api_json, so three
// silent ones can take about 24 seconds. The Service list itself is requested without that limit.
core::Task<std::optional<PromEndpoint>> discover_prom_endpoint(std::shared_ptr<KubeApi> api) {
    auto list = api->get_json("/api/v1/services", std::nullopt);
    ApiResponse services = co_await std::move(list);
    if (!services.body) co_return std::nullopt;
    for (auto& candidate : prom_candidates(*services.body)) {
        // "vector(1)" needs no stored metrics, so a success shows that the query API answers even
        // on an empty server. The probe gets its own copy of the endpoint, which leaves the
        // original free to be moved out below.
        auto probe = prom_instant_query(api, candidate.endpoint, "vector(1)");
        auto answer = co_await std::move(probe);
        if (answer) co_return std::move(candidate.endpoint);
    }
    co_return std::nullopt;
}

// Port 9090 of "prom" in "mon" gives "/api/v1/namespaces/mon/services/prom:9090/proxy". The prefix
// is appended unescaped because its slashes have to remain separators.
std::string prom_base_path(const PromEndpoint& e) {
    // The namespace and name come from the server's list: escaped, they stay one path segment each.
    return fmt::format("/api/v1/namespaces/{}/services/{}:{}/proxy{}", path_segment(e.ns), path_segment(e.service),
                       e.port, e.path_prefix);
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. A space gives "%20"
// and "{" gives "%7B".
std::string percent_encode_query(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    // Reading as unsigned char keeps bytes above 127 positive, so each one formats as two hex
    // digits.
    for (unsigned char c : text) {
        if (is_unreserved(c))
            out.push_back(char(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Fails only when the status is not "success"; a successful reply without a result array gives an
// empty list.
Result<std::vector<PromSample>> prom_samples_from_reply(const Json& reply) {
    if (!reply.is_object() || !reply.contains("status") || reply["status"] != "success") return Error("query failed");
    std::vector<PromSample> samples;
    const Json* result = result_array(reply);
    if (!result) return samples;
    // An instant sample is a pair of timestamp and value text, so index 1 is the value.
    Json::json_pointer value_at("/value/1");
    for (const auto& element : *result) {
        if (!element.is_object() || !element.contains(value_at)) continue;
        auto value = read_prom_number(element.at(value_at));
        if (!value) continue;
        samples.push_back(PromSample{labels_of(element), *value});
    }
    return samples;
}

// Does not look at the status: an error reply has no result array and gives an empty list. An
// element without readable values still yields a series with its labels.
std::vector<PromSeries> prom_series_from_reply(const Json& reply) {
    std::vector<PromSeries> out;
    const Json* result = result_array(reply);
    if (!result) return out;
    for (const auto& element : *result) {
        PromSeries series{labels_of(element), {}};
        if (element.is_object()) {
            auto values = element.find("values");
            if (values != element.end() && values->is_array()) {
                for (const auto& item : *values) {
                    if (!item.is_array() || item.size() < 2) continue;
                    // Timestamps are dropped, and an unreadable point leaves no gap, so a position
                    // in values is not a fixed time.
                    if (auto v = read_prom_number(item[1])) series.values.push_back(*v);
                }
            }
        }
        out.push_back(std::move(series));
    }
    return out;
}

// A window of 3600 s gives a step of 60 s; 600 s would give 10 and is raised to 15.
std::int64_t prom_range_step(std::int64_t window_seconds) { return std::max<std::int64_t>(window_seconds / 60, 15); }

// Taking now as a parameter makes the path depend on the arguments alone. With now 1000000 and a
// window of 3600 it asks from 996400 to 1000000 in steps of 60, at most 61 points per series, as
// both ends count.
std::string prom_range_path(const PromEndpoint& endpoint, std::string_view query, std::int64_t window_seconds,
                            std::int64_t now) {
    return fmt::format("{}/api/v1/query_range?query={}&start={}&end={}&step={}", prom_base_path(endpoint),
                       percent_encode_query(query), now - window_seconds, now, prom_range_step(window_seconds));
}

core::Task<Result<std::vector<PromSample>>> prom_instant_query(std::shared_ptr<KubeApi> api, PromEndpoint endpoint,
                                                               std::string query) {
    auto read = get_api_json(std::move(api), prom_base_path(endpoint) + "/api/v1/query?query=" + percent_encode_query(query));
    auto reply = co_await std::move(read);
    // A failed or timed-out request passes its own error on; "query failed" comes from the decoder
    // when a reply did arrive.
    if (!reply) co_return std::move(reply).error();
    co_return prom_samples_from_reply(*reply);
}

core::Task<Result<std::vector<PromSeries>>> prom_range_query(std::shared_ptr<KubeApi> api, PromEndpoint endpoint,
                                                             std::string query, std::int64_t window_seconds) {
    auto read = get_api_json(std::move(api), prom_range_path(endpoint, query, window_seconds, now_seconds()));
    auto reply = co_await std::move(read);
    if (!reply) co_return std::move(reply).error();
    co_return prom_series_from_reply(*reply);
}

}  // namespace kelmo::kube
