// Pod usage from the real Prometheus server behind the test API server's
// service proxy: cAdvisor-named series backfilled with promtool, found by
// discovery and read with the usage collection's queries; a server that
// answers garbage; and VictoriaMetrics, which has no package, by canned replies.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>

#include "api_context.h"
#include "core/task.h"
#include "kube/kube_client.h"
#include "kube/metrics/prometheus.h"
#include "kube/metrics/usage_collection.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"
#include "support/prometheus_peer.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using SeriesLabels = std::map<std::string, std::string>;
constexpr double kMebi = 1048576;

SeriesLabels pod_labels(const std::string& ns, const std::string& pod, std::optional<std::string> container,
                  SeriesLabels extra = {}) {
    extra["namespace"] = ns;
    extra["pod"] = pod;
    if (container) extra["container"] = *container;
    return extra;
}

// What cAdvisor would report: the pod's two containers "app" and "side", its
// pause container "POD" and its own cgroup (no container label); a second pod
// in the namespace and a same-named pod elsewhere whose figures must not leak.
std::vector<test::BackfillSeries> cadvisor_series() {
    const auto web = [](std::optional<std::string> c, SeriesLabels extra = {}) {
        return pod_labels("shop", "web", std::move(c), std::move(extra));
    };
    return {
        {"container_cpu_usage_seconds_total", web("app"), 1000, 0.25},
        {"container_cpu_usage_seconds_total", web("side"), 1000, 0.5},
        {"container_cpu_usage_seconds_total", web("POD"), 1000, 9},
        {"container_cpu_usage_seconds_total", web(std::nullopt), 1000, 7},
        {"container_cpu_usage_seconds_total", pod_labels("shop", "web-2", "app"), 1000, 2},
        {"container_cpu_usage_seconds_total", pod_labels("other", "web", "app"), 1000, 3},
        {"container_memory_working_set_bytes", web("app"), 128 * kMebi, 0},
        {"container_memory_working_set_bytes", web("side"), 64 * kMebi, 1},  // one byte more each second
        {"container_memory_working_set_bytes", web("POD"), 1 * kMebi, 0},
        {"container_memory_working_set_bytes", web(std::nullopt), 200 * kMebi, 0},
        {"container_memory_working_set_bytes", pod_labels("other", "web", "app"), 512 * kMebi, 0},
        {"container_cpu_cfs_periods_total", web("app"), 100, 10},
        {"container_cpu_cfs_throttled_periods_total", web("app"), 10, 1},
        // No period passes for "side": 0/0 is NaN.
        {"container_cpu_cfs_periods_total", web("side"), 500, 0},
        {"container_cpu_cfs_throttled_periods_total", web("side"), 20, 0},
        {"container_fs_usage_bytes", web("app"), 4096, 0},
        {"container_network_receive_bytes_total", web("POD", {{"interface", "eth0"}}), 0, 1000},
        {"container_network_receive_bytes_total", web("POD", {{"interface", "eth1"}}), 0, 24},
        {"container_network_transmit_bytes_total", web("POD", {{"interface", "eth0"}}), 0, 512},
        {"container_network_receive_bytes_total", pod_labels("other", "web", "POD", {{"interface", "eth0"}}), 0, 99999},
    };
}

std::int64_t now_seconds() { return std::int64_t(std::time(nullptr)); }

const PromEndpoint kServer{"observability", "prometheus-server", "", 9090, false};

// One Prometheus for the suite (backfill and start-up take seconds); each
// test gets its own API server in front of it.
class UsageFromPrometheus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto programs = test::find_test_prometheus();
        if (!programs) return;
        // A day and an hour back, for the day's range and its 5-minute rates,
        // and an hour ahead, so the newest sample is never far behind "now".
        const std::int64_t now = now_seconds();
        window_ = {now - 90000, now + 3600, 60};
        series_ = cadvisor_series();
        auto peer = test::PrometheusPeer::start(*programs, series_, window_);
        if (peer) {
            peer_ = std::move(*peer);
        } else {
            start_error_ = peer.error().message();
        }
    }
    static void TearDownTestSuite() {
        peer_.reset();
    }

    void SetUp() override {
        if (!test::find_test_prometheus()) GTEST_SKIP() << test::kNoPrometheus;
        ASSERT_TRUE(peer_) << start_error_;
        api_.load(R"(
apiVersion: v1
kind: Node
metadata: {name: node-a}
---
apiVersion: v1
kind: Service
metadata: {name: vmsingle-main, namespace: vm}
spec: {ports: [{port: 8428}]}
---
apiVersion: v1
kind: Service
metadata: {name: prometheus-server, namespace: observability}
spec: {ports: [{port: 9090}]}
---
apiVersion: v1
kind: Service
metadata: {name: prometheus-operated, namespace: observability}
spec: {ports: [{port: 9090}]}
---
apiVersion: v1
kind: Service
metadata: {name: prometheus-node-exporter, namespace: observability}
spec: {ports: [{port: 9090}]}
)");
        // vmsingle-main ranks first but has no endpoints (503).
        api_.forward_service_proxy("observability", "prometheus-server:9090", peer_->port());
        api_.forward_service_proxy("observability", "prometheus-operated:9090", peer_->port());
        api_.forward_service_proxy("observability", "prometheus-node-exporter:9090", peer_->port());
        api_.set_node_proxy("node-a", "/stats/summary", R"({"pods":[{"podRef":{"name":"web","namespace":"shop"},
            "containers":[{"name":"app","rootfs":{"usedBytes":500},"logs":{"usedBytes":24}},
                          {"name":"side","rootfs":{"usedBytes":2000}}],
            "volume":[{"name":"data","pvcRef":{"name":"data-web"},"usedBytes":100,"capacityBytes":1000}]}]})");
        client_ = *KubeClient::create(api_context(api_, "usage"), kOrdinaryLimits);
    }

    UsageRequest request(EndpointHint hint, UsageRange range, std::optional<std::string> node = "node-a") const {
        UsageRequest r;
        r.context = "usage";
        r.ns = "shop";
        r.pod = "web";
        r.containers = {"app", "side", "POD"};
        r.node = std::move(node);
        r.endpoint_hint = std::move(hint);
        r.range = range;
        return r;
    }
    // "side"'s working set at Unix second t.
    static double side_memory(std::int64_t t) {
        for (const auto& s : series_)
            if (s.name == "container_memory_working_set_bytes" && s.labels == pod_labels("shop", "web", "side"))
                return test::backfilled_value(s, window_, t);
        return NAN;
    }
    std::size_t proxied(const std::string& service) const {
        return api_.requests_to("GET", "/api/v1/namespaces/" + service + "/proxy/api/v1/query").size();
    }

    static inline std::unique_ptr<test::PrometheusPeer> peer_;
    static inline std::string start_error_;
    static inline test::BackfillWindow window_;
    static inline std::vector<test::BackfillSeries> series_;
    test::KubeApiServer api_;
    std::shared_ptr<KubeClient> client_;
};

TEST_F(UsageFromPrometheus, DiscoveryAndTheFiguresOfOnePod) {
    const std::int64_t before = now_seconds();
    auto usage = core::block_on(collect_pod_usage(client_, request(EndpointHint::unknown(), UsageRange::Hour)));
    const std::int64_t after = now_seconds();

    ASSERT_EQ(usage.endpoint, kServer) << peer_->log();
    EXPECT_EQ(proxied("vm/services/vmsingle-main:8428"), 1u);
    EXPECT_EQ(proxied("observability/services/prometheus-server:9090"), 7u);  // the probe, six instant queries
    EXPECT_EQ(proxied("observability/services/prometheus-operated:9090"), 0u);
    EXPECT_EQ(proxied("observability/services/prometheus-node-exporter:9090"), 0u);
    EXPECT_TRUE(api_.requests_to("GET", "/apis/metrics.k8s.io/v1beta1/namespaces/shop/pods/web").empty());

    ASSERT_EQ(usage.containers.size(), 3u);
    const auto& app = usage.containers[0];
    const auto& side = usage.containers[1];
    // The pause container is no container of the pod: the selector leaves it out.
    const auto& pause = usage.containers[2];
    // Rates of straight-line counters are their slopes; the pause container,
    // the pod's cgroup and the other pods stay out of the sums.
    ASSERT_TRUE(app.cpu && side.cpu);
    EXPECT_NEAR(*app.cpu, 0.25, 1e-9);
    EXPECT_NEAR(*side.cpu, 0.5, 1e-9);
    EXPECT_EQ(app.memory, 128 * kMebi);
    ASSERT_TRUE(side.memory);
    EXPECT_GE(*side.memory, side_memory(before));
    EXPECT_LE(*side.memory, side_memory(after));
    ASSERT_TRUE(app.cpu_throttled);
    EXPECT_NEAR(*app.cpu_throttled, 0.1, 1e-9);
    EXPECT_FALSE(side.cpu_throttled);  // NaN: no CFS period in the window
    EXPECT_EQ(app.ephemeral_storage, 4096.0);  // fs usage wins over the kubelet's 524
    EXPECT_EQ(side.ephemeral_storage, 2000.0);  // no fs usage series: the kubelet's
    EXPECT_FALSE(pause.cpu || pause.memory || pause.cpu_throttled || pause.ephemeral_storage);
    EXPECT_TRUE(pause.cpu_history.empty() && pause.memory_history.empty());
    ASSERT_TRUE(usage.network_rx && usage.network_tx);
    EXPECT_NEAR(*usage.network_rx, 1024, 1e-6);  // both interfaces
    EXPECT_NEAR(*usage.network_tx, 512, 1e-6);
    EXPECT_EQ(usage.volumes, (std::vector<VolumeUsage>{{"data", "data-web", 100, 1000}}));

    ASSERT_EQ(app.cpu_history.size(), 61u);
    for (double v : app.cpu_history) EXPECT_NEAR(v, 0.25, 1e-9);
    EXPECT_EQ(app.memory_history, std::vector<double>(61, 128 * kMebi));

    // The same hint handed back skips discovery.
    api_.clear_log();
    auto again = core::block_on(collect_pod_usage(client_, request(EndpointHint::found(*usage.endpoint), UsageRange::Hour)));
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/services").empty());
    EXPECT_EQ(proxied("observability/services/prometheus-server:9090"), 6u);
    EXPECT_EQ(again.containers[0].memory, 128 * kMebi);
}

TEST_F(UsageFromPrometheus, HistoriesOverEachRange) {
    for (auto [range, step] : {std::pair{UsageRange::Hour, 60}, {UsageRange::SixHours, 360}, {UsageRange::Day, 1440}}) {
        SCOPED_TRACE(usage_range_label(range));
        const std::int64_t window = usage_range_seconds(range);
        api_.clear_log();
        const std::int64_t before = now_seconds();
        auto usage = core::block_on(collect_pod_usage(client_, request(EndpointHint::found(kServer), range, std::nullopt)));
        const std::int64_t after = now_seconds();
        auto asked = api_.requests_to("GET", "/api/v1/namespaces/observability/services/prometheus-server:9090/proxy/api/v1/query_range");
        ASSERT_EQ(asked.size(), 2u);
        for (const auto& r : asked) EXPECT_NE(r.target.find(fmt::format("&step={}", step)), std::string::npos) << r.target;

        // The working set grows a byte a second, so neighbours differ by
        // the step, oldest first, starting one window back.
        const auto& side = usage.containers[1].memory_history;
        ASSERT_EQ(side.size(), 61u);
        for (std::size_t i = 1; i < side.size(); ++i) ASSERT_EQ(side[i] - side[i - 1], double(step)) << i;
        EXPECT_GE(side.front(), side_memory(before - window));
        EXPECT_LE(side.front(), side_memory(after - window));
        ASSERT_EQ(usage.containers[1].cpu_history.size(), 61u);
        for (double v : usage.containers[1].cpu_history) EXPECT_NEAR(v, 0.5, 1e-9);
        EXPECT_EQ(usage.range, range);
    }
}

// The proxy path the collection uses, read by kubectl through the same test
// API server, gives the samples our instant query reads.
TEST_F(UsageFromPrometheus, KubectlReadsTheSameProxiedQuery) {
    auto kubectl = test::find_kubectl();
    if (!kubectl) GTEST_SKIP() << "kubectl is not installed";
    const std::string query = prom_query_text(PromQuery::CpuUsage, "shop", "web");
    auto ours = core::block_on(prom_instant_query(client_, kServer, query));
    ASSERT_TRUE(ours) << ours.error().message();

    std::string dir = (std::filesystem::temp_directory_path() / "kelmo-prom-kubectl-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(dir.data()));
    const std::string config = api_.write_kubeconfig(dir + "/config");
    auto r = test::run_kubectl(*kubectl, config, dir,
                               {"get", "--raw", prom_base_path(kServer) + "/api/v1/query?query=" + percent_encode_query(query)});
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto theirs = prom_samples_from_reply(Json::parse(r.out));
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->size(), 2u);
    ASSERT_EQ(ours->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*ours)[i].labels, (*theirs)[i].labels);
        EXPECT_NEAR((*ours)[i].value, (*theirs)[i].value, 1e-9);
    }
}

// A server behind the proxy that answers garbage: every figure stays
// absent, and nothing fails.
TEST(UsageFromGarbage, EmptyRecord) {
    struct Case {
        const char* what;
        const char* instant;
        const char* range;
    };
    const Case cases[] = {
        {"not JSON", "<html>oops</html>", "<html>oops</html>"},
        {"empty body", "", ""},
        {"wrong top-level types", "[]", "\"success\""},
        {"null", "null", "null"},
        {"status not a string", R"({"status":true,"data":{"result":[{"metric":{"container":"app"},"value":[1,"1"]}]}})", "{}"},
        {"status error", R"({"status":"error","error":"bad_data","data":{"result":[{"metric":{"container":"app"},"value":[1,"1"]}]}})", "{}"},
        {"no data", R"({"status":"success"})", R"({"status":"success"})"},
        {"result not a list", R"({"status":"success","data":{"result":"junk"}})", R"({"data":{"result":{"values":[[1,"1"]]}}})"},
        {"values of wrong types",
         R"({"status":"success","data":{"result":[{"metric":{"container":"app"},"value":[1,0.25]},{"metric":{"container":"app"},"value":"0.25"},{"metric":{"container":"app"},"value":[1,"lots"]},{"metric":{"container":"app"},"value":[1]},{"metric":{"container":"app"}}]}})",
         R"({"data":{"result":[{"metric":{"container":"app"},"values":[[1,0.25],"x",[2],[3,"lots"],{"a":1}]},{"metric":{"container":"side"},"values":"junk"}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::KubeApiServer api;
        api.load(R"(
apiVersion: v1
kind: Service
metadata: {name: prometheus-server, namespace: observability}
spec: {ports: [{port: 9090}]}
)");
        api.set_service_proxy("observability", "prometheus-server:9090", "/api/v1/query", c.instant);
        api.set_service_proxy("observability", "prometheus-server:9090", "/api/v1/query_range", c.range);
        auto client = *KubeClient::create(api_context(api, "garbage"), kOrdinaryLimits);
        UsageRequest r;
        r.context = "garbage";
        r.ns = "shop";
        r.pod = "web";
        r.containers = {"app", "side"};
        r.endpoint_hint = EndpointHint::found(kServer);
        auto usage = core::block_on(collect_pod_usage(client, r));
        EXPECT_EQ(api.requests_to("GET", "/api/v1/namespaces/observability/services/prometheus-server:9090/proxy/api/v1/query").size(), 6u);
        EXPECT_EQ(usage.endpoint, kServer);
        ASSERT_EQ(usage.containers.size(), 2u);
        for (const auto& row : usage.containers) {
            EXPECT_FALSE(row.cpu || row.memory || row.cpu_throttled || row.ephemeral_storage) << row.name;
            EXPECT_TRUE(row.cpu_history.empty() && row.memory_history.empty()) << row.name;
        }
        EXPECT_FALSE(usage.network_rx || usage.network_tx);
        EXPECT_TRUE(usage.volumes.empty());
    }
}

// VictoriaMetrics has no package: canned replies behind the service proxy. Its
// cluster's select component ranks first and is asked under its path prefix.
TEST(UsageFromVictoriaMetrics, ClusterSelectUnderItsPrefix) {
    test::KubeApiServer api;
    api.load(R"(
apiVersion: v1
kind: Service
metadata: {name: prometheus-server, namespace: observability}
spec: {ports: [{port: 9090}]}
---
apiVersion: v1
kind: Service
metadata: {name: vmselect-main, namespace: vm}
spec: {ports: [{port: 8481}, {port: 8482}]}
)");
    const std::string service = "vmselect-main:8481";
    api.set_service_proxy("vm", service, "/select/0/prometheus/api/v1/query",
                          R"({"status":"success","data":{"resultType":"vector","result":[{"metric":{"container":"app"},"value":[1,"0.5"]}]}})");
    api.set_service_proxy("vm", service, "/select/0/prometheus/api/v1/query_range",
                          R"({"status":"success","data":{"resultType":"matrix","result":[{"metric":{"container":"app"},"values":[[1,"1"],[2,"2"]]}]}})");
    auto client = *KubeClient::create(api_context(api, "vm"), kOrdinaryLimits);
    UsageRequest r;
    r.context = "vm";
    r.ns = "shop";
    r.pod = "web";
    r.containers = {"app"};
    r.range = UsageRange::SixHours;
    auto usage = core::block_on(collect_pod_usage(client, r));
    EXPECT_EQ(usage.endpoint, (PromEndpoint{"vm", "vmselect-main", "/select/0/prometheus", 8481, true}));
    EXPECT_TRUE(api.requests_to("GET", "/api/v1/namespaces/observability/services/prometheus-server:9090/proxy/api/v1/query").empty());
    const std::string base = "/api/v1/namespaces/vm/services/vmselect-main:8481/proxy/select/0/prometheus/api/v1/";
    EXPECT_EQ(api.requests_to("GET", base + "query").size(), 7u);  // the probe and six queries
    auto ranges = api.requests_to("GET", base + "query_range");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_NE(ranges[0].target.find("&step=360"), std::string::npos) << ranges[0].target;
    ASSERT_EQ(usage.containers.size(), 1u);
    EXPECT_EQ(usage.containers[0].cpu, 0.5);
    EXPECT_EQ(usage.containers[0].memory_history, (std::vector<double>{1, 2}));
    EXPECT_EQ(usage.network_rx, 0.5);
}

}  // namespace
}  // namespace kelmo::kube
