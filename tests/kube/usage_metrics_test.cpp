// Pod usage figures: Prometheus discovery and replies, kubelet and metrics
// API reads, and whole collections against the loopback API server with a
// Prometheus-like peer behind its service proxy.
#include "kube/metrics/usage_collection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "core/task.h"
#include "kube/kube_client.h"
#include "kube/metrics/api_json.h"
#include "kube/metrics/kubelet_stats.h"
#include "kube/metrics/prometheus.h"
#include "support/kube_api_server.h"
#include "support/test_server.h"
#include "api_context.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

// Builds a Service with the members discovery looks at: name, namespace and port numbers.
Json service(const std::string& ns, const std::string& name, std::vector<int> ports) {
    Json p = Json::array();
    for (int port : ports) p.push_back(Json{{"port", port}});
    // In nlohmann's brace syntax a list whose elements are all pairs starting with a string
    // becomes an object, which is why the nested braces give members and not arrays.
    return Json{{"metadata", {{"name", name}, {"namespace", ns}}}, {"spec", {{"ports", p}}}};
}

// Eleven entries go in and five candidates come out. The node exporter, prometheus-operator, the
// service on port 80, the one on 8429, the plain string and the entry with a numeric name are
// passed over.
TEST(PromDiscovery, CandidatesAndTheirOrder) {
    Json list{{"items",
               Json::array({service("monitoring", "prometheus-operated", {9090}),
                            service("monitoring", "Prometheus-Server", {9090}),
                            service("monitoring", "prometheus-node-exporter", {9090}),
                            service("monitoring", "prometheus-operator", {9090}),
                            service("monitoring", "vmselect-operator", {8481}),
                            service("monitoring", "prometheus", {80}),
                            service("vm", "vmsingle-main", {8428, 9090}),
                            service("vm", "victoria-metrics-single-x", {8429}),
                            Json{{"metadata", {{"name", "kube-prometheus-stack-prometheus"}}},
                                 {"spec", {{"ports", Json::array({Json{{"port", 9090}}})}}}},
                            Json("not a service"), Json{{"metadata", {{"name", 7}}}}})}};
    auto c = prom_candidates(list);
    ASSERT_EQ(c.size(), 5u);
    // This one is kept although its name ends in "-operator", and its endpoint carries a path
    // prefix that the others lack.
    EXPECT_EQ(c[0].endpoint, (PromEndpoint{"monitoring", "vmselect-operator", "/select/0/prometheus", 8481, true}));
    // Offers 8428 and 9090; 8428 is taken.
    EXPECT_EQ(c[1].endpoint, (PromEndpoint{"vm", "vmsingle-main", "", 8428, true}));
    // The name matches despite its capitals and is kept as written, since it goes into the proxy
    // path.
    EXPECT_EQ(c[2].endpoint, (PromEndpoint{"monitoring", "Prometheus-Server", "", 9090, false}));
    EXPECT_EQ(c[2].rank, 2);
    // A service without a namespace is still a candidate, with an empty one.
    EXPECT_EQ(c[3].endpoint, (PromEndpoint{"", "kube-prometheus-stack-prometheus", "", 9090, false}));
    // First in the list but last here: candidates are sorted by rank, lowest first, and this one
    // has rank 3.
    EXPECT_EQ(c[4].endpoint.service, "prometheus-operated");
    EXPECT_EQ(c[4].rank, 3);
    EXPECT_EQ(prom_base_path(c[2].endpoint), "/api/v1/namespaces/monitoring/services/Prometheus-Server:9090/proxy");
    // The endpoint's own prefix follows the proxy segment, so API paths can be appended to either
    // form.
    EXPECT_EQ(prom_base_path(c[0].endpoint),
              "/api/v1/namespaces/monitoring/services/vmselect-operator:8481/proxy/select/0/prometheus");
    // A reply that is not an object gives no candidates instead of failing.
    EXPECT_TRUE(prom_candidates(Json::array()).empty());
}

TEST(PromQueries, TextsEncodingAndSteps) {
    // Throttled periods divided by all periods, per container. The two container filters leave out
    // the pod-level series and the pause container. Where a container had no periods the division
    // is 0/0, and the reply holds NaN.
    EXPECT_EQ(prom_query_text(PromQuery::CpuThrottling, "shop", "web-1"),
              R"(sum by (container) (rate(container_cpu_cfs_throttled_periods_total{namespace="shop",pod="web-1",container!="",container!="POD"}[5m])) / sum by (container) (rate(container_cpu_cfs_periods_total{namespace="shop",pod="web-1",container!="",container!="POD"}[5m])))");
    // A pod's containers share one network namespace, so these series are not split by container:
    // there is no grouping and no container filter.
    EXPECT_EQ(prom_query_text(PromQuery::NetworkTransmit, "shop", "web-1"),
              R"(sum(rate(container_network_transmit_bytes_total{namespace="shop",pod="web-1"}[5m])))");
    // A gauge, so it is summed directly, with no rate over a window.
    EXPECT_EQ(prom_query_text(PromQuery::MemoryWorkingSet, "a", "b"),
              R"(sum by (container) (container_memory_working_set_bytes{namespace="a",pod="b",container!="",container!="POD"}))");
    EXPECT_EQ(percent_encode_query("vector(1)"), "vector%281%29");
    // Unreserved characters stay, a space becomes %20 rather than a plus, and é is encoded as its
    // two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(percent_encode_query("a b~-._/\"é"), "a%20b~-._%2F%22%C3%A9");
    // A sixtieth of the window, but at least 15 seconds: 21600 / 60 = 360, while 600 / 60 = 10 is
    // raised to 15.
    for (auto [window, step] : {std::pair{3600, 60}, {21600, 360}, {86400, 1440}, {600, 15}})
        EXPECT_EQ(prom_range_step(window), step) << window;
    PromEndpoint e{"m", "p", "", 9090, false};
    // The start is the end less the window: 1700000000 - 3600 = 1699996400.
    EXPECT_EQ(prom_range_path(e, "up", 3600, 1700000000),
              "/api/v1/namespaces/m/services/p:9090/proxy/api/v1/query_range?query=up&start=1699996400&end=1700000000&step=60");
}

TEST(PromQueries, InstantAndRangeReplies) {
    // The status decides: a reply marked as an error fails even when it carries a result.
    auto failed = prom_samples_from_reply(Json::parse(R"({"status":"error","data":{"result":[{"value":[1,"2"]}]}})"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "query failed");
    EXPECT_FALSE(prom_samples_from_reply(Json::parse(R"(["success"])")));
    // Success without data is an empty list, not an error, so "no samples" stays distinct from
    // "query failed".
    auto empty = prom_samples_from_reply(Json::parse(R"({"status":"success"})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Six entries, four samples. Values have to be strings that parse as numbers, so the bare 2.5
    // and "x" are dropped, while NaN and both infinities are kept for the caller to judge.
    auto samples = prom_samples_from_reply(Json::parse(R"({"status":"success","data":{"result":[
        {"metric":{"container":"app","n":3},"value":[1,"NaN"]},
        {"metric":"odd","value":[1,"+Inf"]},
        {"value":[1,2.5]},
        {"value":[1,"x"]},
        {"value":[1,"1.5e+06"]},
        {"metric":{"container":"b"},"value":[1,"-Inf"]}]}})"));
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 4u);
    EXPECT_TRUE(std::isnan((*samples)[0].value));
    // The label "n" is gone because its value is not a string; a metric that is no object, as in
    // the next sample, gives no labels at all.
    EXPECT_EQ((*samples)[0].labels, (std::map<std::string, std::string>{{"container", "app"}}));
    EXPECT_TRUE(std::isinf((*samples)[1].value) && (*samples)[1].value > 0);
    EXPECT_TRUE((*samples)[1].labels.empty());
    EXPECT_EQ((*samples)[2].value, 1.5e6);
    EXPECT_TRUE(std::isinf((*samples)[3].value) && (*samples)[3].value < 0);

    // Unlike the instant parser, this one does not look at the status. Points that are too short,
    // hold a bare number or are no pair are skipped one by one: of five, 1 and 2.5 remain.
    auto series = prom_series_from_reply(Json::parse(R"({"status":"whatever","data":{"result":[
        {"metric":{"container":"app"},"values":[[1,"1"],[2],[3,4],"x",[4,"2.5"]]},
        {"metric":{"container":"b"}}]}})"));
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].values, (std::vector<double>{1, 2.5}));
    // A series without values keeps its place with an empty history.
    EXPECT_TRUE(series[1].values.empty());
    EXPECT_TRUE(prom_series_from_reply(Json::parse(R"({"data":{"result":{}}})")).empty());
}

TEST(KubeletStats, PodEntryOfASummary) {
    // The first pod has the right name in another namespace, so a match on the name alone would
    // return its single byte for "app".
    auto summary = Json::parse(R"({"pods":[
        {"podRef":{"name":"web","namespace":"other"},"containers":[{"name":"app","rootfs":{"usedBytes":1}}]},
        {"podRef":{"name":"web","namespace":"shop"},
         "containers":[{"name":"app","rootfs":{"usedBytes":1000}},
                       {"name":"side","rootfs":{"usedBytes":10},"logs":{"usedBytes":5}},
                       {"rootfs":{"usedBytes":99}},
                       {"name":"side","rootfs":{"usedBytes":"lots"},"logs":{"usedBytes":7}}],
         "volume":[{"name":"data","pvcRef":{"name":"data-web"},"usedBytes":100,"capacityBytes":1000},
                   {"name":"cache","pvcRef":null},
                   {"name":"tmp","usedBytes":5},
                   {"name":3,"pvcRef":{"name":4},"usedBytes":1.5}]}]})");
    auto stats = pod_stats_from_summary(summary, "shop", "web");
    ASSERT_TRUE(stats);
    // Root file system and logs are added up per container, and a repeated name replaces the
    // earlier entry: "side" first makes 10 + 5 = 15, then 0 + 7 = 7, as "lots" is no number. The
    // container without a name is left out.
    EXPECT_EQ(stats->containers, (std::map<std::string, double>{{"app", 1000}, {"side", 7}}));
    // Having a pvcRef member is what lets a volume in, even when it is null; "tmp" has none and is
    // dropped. A name or claim of the wrong type turns into an empty string or no claim, and the
    // volume stays.
    EXPECT_EQ(stats->volumes, (std::vector<VolumeUsage>{{"data", "data-web", 100, 1000},
                                                        {"cache", std::nullopt, 0, 0},
                                                        {"", std::nullopt, 1.5, 0}}));
    // Namespaces are compared with case, so "Shop" finds nothing and gives an error.
    auto missing = pod_stats_from_summary(summary, "Shop", "web");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "pod not in kubelet stats");
    EXPECT_FALSE(pod_stats_from_summary(Json::parse("[1]"), "shop", "web"));
    // A pod that is listed without containers or volumes is a success with empty stats, unlike one
    // that is not listed.
    auto bare = pod_stats_from_summary(Json::parse(R"({"pods":[{"podRef":{"name":"web","namespace":"shop"}}]})"), "shop", "web");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->containers.empty() && bare->volumes.empty());
}

TEST(KubeletStats, MetricsApiFigures) {
    // An entry counts when its name, CPU and memory are all there as strings, which "app" alone
    // fulfils. Half an entry is dropped whole, so no container shows up with CPU but no memory.
    auto figures = pod_metrics_from_object(Json::parse(R"({"containers":[
        {"name":"app","usage":{"cpu":"250m","memory":"64Mi"}},
        {"name":"side","usage":{"cpu":"1"}},
        {"name":"odd","usage":{"cpu":1,"memory":"1Gi"}},
        {"usage":{"cpu":"1","memory":"1Gi"}}]})"));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_DOUBLE_EQ(figures["app"].first, 0.25);
    // The pair holds cores first and bytes second; 64Mi is 64 * 1048576.
    EXPECT_DOUBLE_EQ(figures["app"].second, 67108864.0);
    EXPECT_TRUE(pod_metrics_from_object(Json::parse(R"({"containers":{}})")).empty());
}

// For the peers behind the service proxy, which are reached over HTTP without TLS.
test::ServerOptions plain_http() {
    test::ServerOptions o;
    o.tls = false;
    return o;
}

// The pod is fixed to shop/web, the one that the kubelet summary, the pod metrics and the scripted
// queries below speak of.
UsageRequest pod_request(std::vector<std::string> containers, std::optional<std::string> node, EndpointHint hint,
                         UsageRange range) {
    UsageRequest r;
    r.context = "usage";
    r.ns = "shop";
    r.pod = "web";
    r.containers = std::move(containers);
    r.node = std::move(node);
    r.endpoint_hint = std::move(hint);
    r.range = range;
    return r;
}

TEST(UsageCollection, DemoRows) {
    UsageRequest r = pod_request({"app", "side"}, std::nullopt, EndpointHint::unknown(), UsageRange::Day);
    // No cluster goes by this context; a demo request has to succeed without one.
    r.context = "nowhere";
    r.demo = true;
    auto u = core::block_on(collect_usage_metrics(r));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->network_rx, 182000.0);
    EXPECT_EQ(u->network_tx, 64000.0);
    EXPECT_EQ(u->range, UsageRange::Day);
    EXPECT_EQ(u->endpoint, (PromEndpoint{"observability", "prometheus-server", "", 9090, false}));
    EXPECT_TRUE(u->volumes.empty());
    ASSERT_EQ(u->containers.size(), 2u);
    EXPECT_EQ(u->containers[0].cpu_throttled, 0.12);
    EXPECT_EQ(u->containers[1].cpu_throttled, 0.0);
    // 42 MiB, half of the first container's 84 MiB: demo figures depend on the container's place
    // in the request.
    EXPECT_EQ(u->containers[1].ephemeral_storage, 44040192.0);
    EXPECT_EQ(u->containers[0].ephemeral_storage, 88080384.0);
    ASSERT_EQ(u->containers[0].cpu_history.size(), 60u);
    // The current figure is the last point of the history, so the number and the chart agree.
    EXPECT_EQ(u->containers[0].cpu, u->containers[0].cpu_history.back());
    // k = 0 of the first container: sin(0)·0.07 + 0.18 + cos(0)·0.35·0.07.
    EXPECT_NEAR(u->containers[0].cpu_history.front(), 0.18 + 0.35 * 0.07, 1e-12);
    // The same kind of wave in bytes, here starting at a phase of 0.5: a base of 310 MiB, a swing
    // of 40 MiB and a ripple of 14 MiB.
    EXPECT_NEAR(u->containers[0].memory_history.front(),
                std::sin(0.5) * 41943040 + 325058560 + std::cos(3.7 * 0.5) * 14680064, 1e-3);
}

// Undoes percent_encode_query for the peer's lookup tables. A plus is left as it is, which fits
// because spaces arrive as %20.
std::string decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound lets an escape at the very end through: for "%29", i + 2 is 2 and the size 3.
        // A cut-off one such as "%2" is copied as plain text.
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            // Skips the two hex digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// A Prometheus HTTP API on plain loopback HTTP: instant replies by query
// text, range replies for the two history queries.
class PromPeer {
public:
    // The handlers capture this, so a PromPeer has to stay where it was built. The mutex member
    // already rules out copying and moving.
    PromPeer() : server_(plain_http()) {
        server_.on("GET", "/api/v1/query", [this](const test::ServerRequest& r) {
            std::string q = decode(r.param("query").value_or(""));
            std::lock_guard lock(mu_);
            // Logged before the lookup, so queries without a scripted reply are counted too.
            queries_.push_back(q);
            auto it = instant_.find(q);
            if (it != instant_.end()) return test::ServerResponse::json(it->second);
            // An unscripted query succeeds with no samples. A test therefore scripts just the
            // figures it cares about, and the rest read as absent rather than failed.
            return test::ServerResponse::json(R"({"status":"success","data":{"resultType":"vector","result":[]}})");
        });
        server_.on("GET", "/api/v1/query_range", [this](const test::ServerRequest& r) {
            std::string q = decode(r.param("query").value_or(""));
            std::lock_guard lock(mu_);
            // Keeps the whole query string and not just the PromQL text, so a test can check the
            // step as well.
            ranges_.push_back(r.query);
            auto it = range_.find(q);
            if (it != range_.end()) return test::ServerResponse::json(it->second);
            return test::ServerResponse::json(R"({"status":"success","data":{"resultType":"matrix","result":[]}})");
        });
    }
    // Takes the lock because the server is already running by then. A second reply for the same
    // query replaces the first.
    void instant(std::string query, std::string reply) {
        std::lock_guard lock(mu_);
        instant_[std::move(query)] = std::move(reply);
    }
    void range(std::string query, std::string reply) {
        std::lock_guard lock(mu_);
        range_[std::move(query)] = std::move(reply);
    }
    std::vector<std::string> queries() const {
        std::lock_guard lock(mu_);
        return queries_;
    }
    std::vector<std::string> range_queries() const {
        std::lock_guard lock(mu_);
        return ranges_;
    }
    std::uint16_t port() const { return server_.port(); }

private:
    mutable std::mutex mu_;
    // Both tables are keyed by the decoded query text, which has to match the collector's query to
    // the letter.
    std::map<std::string, std::string> instant_, range_;
    std::vector<std::string> queries_, ranges_;
    // Declared last, so it is built after and destroyed before the mutex and tables its handlers
    // use.
    test::TestServer server_;
};

// Keeps the order and any repeats of its input, so a test can send two samples for one container.
// Values stay strings, as Prometheus sends them.
std::string vector_reply(std::vector<std::pair<std::string, std::string>> by_container) {
    Json result = Json::array();
    for (auto& [c, v] : by_container) {
        // Starts as an object because an empty container name adds no label, and a default Json
        // would then be written as null.
        Json metric = Json::object();
        if (!c.empty()) metric["container"] = c;
        result.push_back(Json{{"metric", metric}, {"value", Json::array({1700000000.0, v})}});
    }
    return Json{{"status", "success"}, {"data", {{"resultType", "vector"}, {"result", result}}}}.dump();
}

// An API server with one node and three services on port 9090, of which two are Prometheus
// candidates. No service answers through the proxy until a test forwards it to a peer, and pod
// metrics are absent until a test sets them.
class UsageAgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        api_.load(R"(
apiVersion: v1
kind: Node
metadata: {name: node-a}
---
apiVersion: v1
kind: Service
metadata: {name: prometheus-operated, namespace: monitoring}
spec: {ports: [{port: 9090}]}
---
apiVersion: v1
kind: Service
metadata: {name: kube-prometheus-stack-prometheus, namespace: monitoring}
spec: {ports: [{port: 9090}]}
---
apiVersion: v1
kind: Service
metadata: {name: grafana, namespace: monitoring}
spec: {ports: [{port: 9090}]}
)");
        // "app" comes to 500 + 24 = 524 bytes and "side" to 2000. "token" has no claim, so one
        // volume is expected.
        api_.set_node_proxy("node-a", "/stats/summary", R"({"pods":[{"podRef":{"name":"web","namespace":"shop"},
            "containers":[{"name":"app","rootfs":{"usedBytes":500},"logs":{"usedBytes":24}},
                          {"name":"side","rootfs":{"usedBytes":2000}}],
            "volume":[{"name":"data","pvcRef":{"name":"data-web"},"usedBytes":100,"capacityBytes":1000},
                      {"name":"token"}]}]})");
        client_ = *KubeClient::create(api_context(api_, "usage"), kOrdinaryLimits);
    }
    // No source knows "ghost", so it shows what a container without figures looks like. Passing
    // nullopt as the node rules out the kubelet read.
    UsageRequest request(EndpointHint hint, std::optional<std::string> node = "node-a") const {
        return pod_request({"app", "side", "ghost"}, std::move(node), std::move(hint), UsageRange::SixHours);
    }
    test::KubeApiServer api_;
    // Declared after the server, so the client is gone before the server it talks to.
    std::shared_ptr<KubeClient> client_;
};

TEST_F(UsageAgainstServer, PrometheusBehindTheServiceProxy) {
    PromPeer prom;
    // kube-prometheus-stack-prometheus (rank 2) is probed first and has no
    // endpoints; prometheus-operated (rank 3) answers.
    api_.forward_service_proxy("monitoring", "prometheus-operated:9090", prom.port());
    // Builds the scripted keys with the function tested above, so the peer is asked for the same
    // texts.
    auto q = [](PromQuery k) { return prom_query_text(k, "shop", "web"); };
    prom.instant("vector(1)", R"({"status":"success","data":{"resultType":"scalar","result":[1,"1"]}})");
    // The sample without a container label must not land in any row, and "app" comes twice.
    prom.instant(q(PromQuery::CpuUsage), vector_reply({{"app", "0.25"}, {"", "9"}, {"side", "0.5"}, {"app", "0.3"}}));
    prom.instant(q(PromQuery::MemoryWorkingSet), vector_reply({{"app", "1048576"}, {"side", "2097152"}}));
    prom.instant(q(PromQuery::CpuThrottling), vector_reply({{"app", "NaN"}, {"side", "0.2"}}));
    // Covers "app" alone, which leaves "side" to fall back on the kubelet.
    prom.instant(q(PromQuery::FsUsage), vector_reply({{"app", "4096"}}));
    prom.instant(q(PromQuery::NetworkReceive), vector_reply({{"", "1200.5"}}));
    // Scripted for CPU only; the memory range query gets the empty matrix, hence the empty memory
    // history below.
    prom.range(q(PromQuery::CpuUsage),
               R"({"status":"success","data":{"result":[{"metric":{"container":"app"},"values":[[1,"0.1"],[2,"0.2"]]}]}})");

    auto usage = core::block_on(collect_pod_usage(client_, request(EndpointHint::unknown())));
    ASSERT_TRUE(usage.endpoint);
    EXPECT_EQ(*usage.endpoint, (PromEndpoint{"monitoring", "prometheus-operated", "", 9090, false}));
    auto probes = api_.requests_to("GET", "/api/v1/namespaces/monitoring/services/kube-prometheus-stack-prometheus:9090/proxy/api/v1/query");
    // One failed probe is enough to move on to the next candidate.
    EXPECT_EQ(probes.size(), 1u);
    // Offers port 9090 as well, but its name makes it no candidate, so it is not probed.
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/namespaces/monitoring/services/grafana:9090/proxy/api/v1/query").empty());
    // With Prometheus answering, the metrics API is not asked at all.
    EXPECT_TRUE(api_.requests_to("GET", "/apis/metrics.k8s.io/v1beta1/namespaces/shop/pods/web").empty());

    // One row for each requested container, in the order of the request, whether or not a source
    // knew it.
    ASSERT_EQ(usage.containers.size(), 3u);
    const auto& app = usage.containers[0];
    const auto& side = usage.containers[1];
    const auto& ghost = usage.containers[2];
    EXPECT_EQ(app.name, "app");
    EXPECT_EQ(app.cpu, 0.3);  // the later sample wins
    EXPECT_EQ(app.memory, 1048576.0);
    EXPECT_FALSE(app.cpu_throttled);  // NaN: no CFS periods
    EXPECT_EQ(app.ephemeral_storage, 4096.0);  // fs_usage beats the kubelet's 524
    EXPECT_EQ(app.cpu_history, (std::vector<double>{0.1, 0.2}));
    EXPECT_TRUE(app.memory_history.empty());
    EXPECT_EQ(side.cpu_throttled, 0.2);
    EXPECT_EQ(side.ephemeral_storage, 2000.0);  // from the kubelet
    EXPECT_FALSE(ghost.cpu || ghost.memory || ghost.cpu_throttled || ghost.ephemeral_storage);
    EXPECT_EQ(usage.network_rx, 1200.5);
    EXPECT_FALSE(usage.network_tx);
    // Volumes come from the kubelet even when Prometheus supplies the rest.
    EXPECT_EQ(usage.volumes, (std::vector<VolumeUsage>{{"data", "data-web", 100, 1000}}));
    EXPECT_EQ(usage.range, UsageRange::SixHours);

    auto ranges = prom.range_queries();
    // One each for the CPU and memory histories; six hours make a step of 21600 / 60 = 360
    // seconds.
    ASSERT_EQ(ranges.size(), 2u);
    for (const auto& r : ranges) EXPECT_NE(r.find("&step=360"), std::string::npos) << r;
    EXPECT_EQ(prom.queries().front(), "vector(1)");
    EXPECT_EQ(prom.queries().size(), 7u);  // the probe and six instant queries
}

TEST_F(UsageAgainstServer, MetricsApiWhenNoPrometheus) {
    // "side" has no memory figure, so its CPU is not shown either.
    api_.set_pod_metrics("shop", "web", R"([{"name":"app","usage":{"cpu":"250m","memory":"64Mi"}},
                                            {"name":"side","usage":{"cpu":"1"}}])");
    auto usage = core::block_on(collect_pod_usage(client_, request(EndpointHint::absent())));
    // An absent hint says that discovery already came up empty, so the services are not listed
    // again.
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/services").empty());
    EXPECT_FALSE(usage.endpoint);
    ASSERT_EQ(usage.containers.size(), 3u);
    EXPECT_EQ(usage.containers[0].cpu, 0.25);
    EXPECT_EQ(usage.containers[0].memory, 67108864.0);
    EXPECT_EQ(usage.containers[0].ephemeral_storage, 524.0);
    EXPECT_FALSE(usage.containers[0].cpu_throttled);
    EXPECT_FALSE(usage.containers[1].cpu || usage.containers[1].memory);
    EXPECT_EQ(usage.containers[1].ephemeral_storage, 2000.0);
    EXPECT_FALSE(usage.network_rx || usage.network_tx);
    EXPECT_EQ(usage.volumes.size(), 1u);

    // Discovery that finds nothing answering, and no node: no kubelet read.
    api_.clear_log();
    auto bare = core::block_on(collect_pod_usage(client_, request(EndpointHint::unknown(), std::nullopt)));
    EXPECT_EQ(api_.requests_to("GET", "/api/v1/services").size(), 1u);
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/nodes/node-a/proxy/stats/summary").empty());
    EXPECT_FALSE(bare.endpoint);
    // The metrics API still fills in CPU without a node, while storage and volumes, which come
    // from the kubelet here, stay empty.
    EXPECT_EQ(bare.containers[0].cpu, 0.25);
    EXPECT_FALSE(bare.containers[0].ephemeral_storage);
    EXPECT_TRUE(bare.volumes.empty());
}

TEST_F(UsageAgainstServer, EmptyContainerListAndFailingSources) {
    // A known endpoint whose server answers garbage, and a missing PodMetrics.
    test::TestServer junk(plain_http());
    junk.on("GET", "/*", [](const test::ServerRequest&) { return test::ServerResponse::text("<html>oops</html>"); });
    api_.forward_service_proxy("monitoring", "prometheus-operated:9090", junk.port());
    // A found hint is used as given: no listing of services and no probe.
    auto hint = EndpointHint::found(PromEndpoint{"monitoring", "prometheus-operated", "", 9090, false});
    auto usage = core::block_on(collect_pod_usage(client_, request(hint)));
    EXPECT_TRUE(api_.requests_to("GET", "/api/v1/services").empty());
    // The endpoint stays in the result although each of its replies was unreadable; bad replies
    // cost figures, not the endpoint.
    EXPECT_EQ(usage.endpoint, hint.endpoint);
    ASSERT_EQ(usage.containers.size(), 3u);
    EXPECT_FALSE(usage.containers[0].cpu || usage.containers[0].memory);
    // The sources fail on their own: the kubelet's 500 + 24 bytes arrive although Prometheus gave
    // nothing.
    EXPECT_EQ(usage.containers[0].ephemeral_storage, 524.0);
    EXPECT_FALSE(usage.network_rx);

    UsageRequest none = request(hint);
    // Network figures and volumes belong to the pod, so they have to come back without any
    // container to show.
    none.containers.clear();
    PromPeer prom;
    prom.instant(prom_query_text(PromQuery::NetworkTransmit, "shop", "web"), vector_reply({{"", "64000"}}));
    // Points the same service and port at the working peer in place of the junk one.
    api_.forward_service_proxy("monitoring", "prometheus-operated:9090", prom.port());
    auto empty = core::block_on(collect_pod_usage(client_, none));
    EXPECT_TRUE(empty.containers.empty());
    EXPECT_EQ(empty.network_tx, 64000.0);
    EXPECT_EQ(empty.volumes.size(), 1u);
    // The six instant queries without the probe, which a known endpoint does not need; the
    // discovery test counts seven.
    EXPECT_EQ(prom.queries().size(), 6u);
}

TEST_F(UsageAgainstServer, ReadsOutlastingTheirLimit) {
    // 1500 ms against the limit of 200 ms passed below, so the wait ends well before the reply.
    api_.delay("GET", "/api/v1/nodes/node-a/proxy/stats/summary", std::chrono::milliseconds(1500));
    auto slow = core::block_on(get_api_json(client_, "/api/v1/nodes/node-a/proxy/stats/summary",
                                            std::chrono::milliseconds(200)));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message(), "timed out");
    // node-b was never loaded, and its error has to read as "not found", not as a timeout.
    auto missing = core::block_on(get_api_json(client_, "/api/v1/nodes/node-b/proxy/stats/summary"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("not found"), std::string::npos) << missing.error().message();
    // Both readers pass the failure on instead of returning empty figures; collect_pod_usage is
    // what turns a failing source into absent values.
    EXPECT_FALSE(core::block_on(kubelet_pod_stats(client_, "node-b", "shop", "web")));
    EXPECT_FALSE(core::block_on(pod_metrics_usage(client_, "shop", "web")));
}

}  // namespace
}  // namespace kelmo::kube
