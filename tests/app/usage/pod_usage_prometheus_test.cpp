// The usage cards of a pod in a real context: the workspace's own fetch finds
// the real Prometheus behind the test API server's service proxy, and its
// figures reach the inspector's Overview tab (headless window).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "app/views/usage/pod_usage_sampling.h"
#include "app/views/usage/usage_meter.h"
#include "app/workspace/workspace.h"
#include "app/workspace/workspace_fixture.h"
#include "gui/test_app.h"
#include "support/kube_api_server.h"
#include "support/prometheus_peer.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using kube::UsageRange;
using SeriesLabels = std::map<std::string, std::string>;
constexpr double kMebi = 1048576;

// The extra labels come by value and the three fixed keys are written last, so they win over the
// same key passed in.
SeriesLabels web_labels(std::string container, SeriesLabels extra = {}) {
    extra["namespace"] = "shop";
    extra["pod"] = "web";
    extra["container"] = std::move(container);
    return extra;
}

// cAdvisor's series of shop/web: 12 % of "app"'s CFS periods throttled, and
// the pod's network near the demo cluster's rates. A rate read back carries
// rounding, so none sits on a half KiB (the demo's 64000 B/s is 62.5 KiB/s).
std::vector<kelmo::test::BackfillSeries> web_series() {
    // Each entry ends with a start value and a growth per second. 0.25 CPU seconds per second
    // reads as 0.25 cores, a growth of 0 makes a constant gauge, and 182000 / 1024 = 177.7 is
    // shown as 178 KiB/s. The side container has no filesystem series here; its disk figure is in
    // the node summary that SetUp registers.
    return {
        {"container_cpu_usage_seconds_total", web_labels("app"), 1000, 0.25},
        {"container_cpu_usage_seconds_total", web_labels("side"), 1000, 0.05},
        {"container_memory_working_set_bytes", web_labels("app"), 96 * kMebi, 0},
        {"container_memory_working_set_bytes", web_labels("side"), 32 * kMebi, 0},
        {"container_cpu_cfs_periods_total", web_labels("app"), 0, 10},
        {"container_cpu_cfs_throttled_periods_total", web_labels("app"), 0, 1.2},
        {"container_fs_usage_bytes", web_labels("app"), 8 * kMebi, 0},
        {"container_network_receive_bytes_total", web_labels("POD", {{"interface", "eth0"}}), 0, 182000},
        {"container_network_transmit_bytes_total", web_labels("POD", {{"interface", "eth0"}}), 0, 62 * 1024},
    };
}

// Gives the tests one Prometheus server for the whole suite and a new API server each. The peer is
// static, while the API server and the KUBECONFIG override are made in SetUp and dropped in
// TearDown.
class PodUsageFromPrometheus : public WorkspaceTest {
protected:
    static void SetUpTestSuite() {
        auto programs = kelmo::test::find_test_prometheus();
        // Leaves peer_ empty without an error; SetUp looks again and skips the test in that case.
        if (!programs) return;
        const auto now = std::int64_t(std::time(nullptr));
        // Samples run from 90000 s (25 h) ago, which covers the 24 h range with an hour to spare,
        // to an hour ahead, so the series do not end while the tests run. One sample falls every
        // 60 s.
        auto peer = kelmo::test::PrometheusPeer::start(*programs, web_series(), {now - 90000, now + 3600, 60});
        if (peer) {
            peer_ = std::move(*peer);
        } else {
            start_error_ = peer.error().message();
        }
    }
    static void TearDownTestSuite() { peer_.reset(); }

    void SetUp() override {
        WorkspaceTest::SetUp();
        // GTEST_SKIP returns from SetUp, so the lines below do not run, but TearDown still does;
        // resetting the empty pointers there does nothing.
        if (!kelmo::test::find_test_prometheus()) GTEST_SKIP() << kelmo::test::kNoPrometheus;
        ASSERT_TRUE(peer_) << start_error_;
        api_ = std::make_unique<kelmo::test::KubeApiServer>();
        api_->load(R"(
apiVersion: v1
kind: Service
metadata: {name: prometheus-server, namespace: observability}
spec: {ports: [{port: 9090}]}
)");
        api_->forward_service_proxy("observability", "prometheus-server:9090", peer_->port());
        api_->set_node_proxy("node-a", "/stats/summary", R"({"pods":[{"podRef":{"name":"web","namespace":"shop"},
            "containers":[{"name":"side","rootfs":{"usedBytes":2097152}}]}]})");
        // In this test's own folder, never a shared path another test process could rewrite.
        const auto config = dir.parent_path().parent_path() / "kubeconfig";
        kubeconfig_ = std::make_unique<ScopedEnv>("KUBECONFIG", api_->write_kubeconfig(config.string()).c_str());
        // The same name is used for the snapshot in open_web and as the key of the found
        // Prometheus targets.
        contexts = {context_named("kelmo-test", true)};
    }
    void TearDown() override {
        // The base is torn down first, so the API server and the KUBECONFIG override outlast it.
        WorkspaceTest::TearDown();
        kubeconfig_.reset();
        api_.reset();
    }

    // The pods view of the context with shop/web on node-a selected.
    gui::TestWindow open_web() {
        auto w = open();
        act([](Workspace& x, WorkspaceCx& cx) {
            x.snapshot = snapshot_with_pods("kelmo-test", {"web"});
            auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
            // Namespace, pod and container names have to agree with the labels in web_series, or
            // the queries would find no figures for this pod.
            pod.ns = "shop";
            pod.object = nlohmann::ordered_json::parse(R"({"metadata":{"name":"web","namespace":"shop"},
                "spec":{"nodeName":"node-a","containers":[{"name":"app","image":"shop/app:1"},
                                                          {"name":"side","image":"shop/side:1"}]}})");
            for (const char* name : {"app", "side"}) {
                pod.containers.push_back(kube::ContainerInfo{});
                pod.containers.back().name = name;
            }
            ++x.snapshot_counter;
            x.loading = false;
            x.set_view(cx, ResourceKind::Pods);
            x.select_resource(cx, pod.id);
            x.select_inspector_tab(cx, kTabOverview);
        });
        t->advance(std::chrono::milliseconds(400));  // the inspector's opening
        return w;
    }
    // Draws until a fetch of that range was applied with rows.
    bool settle(gui::TestWindow& w, UsageRange range) {
        // Gives up after 20 s and returns false. Comparing the range matters after a switch, when
        // the record of the old range may still be there; an answer without containers does not
        // count either.
        const bool done = t->run_until([&] {
            w.draw_if_needed();
            const auto* s = find_pod_usage_state(t->app(), ws.id());
            return s && !s->usage_in_flight && s->pod_usage && s->pod_usage->range == range &&
                   s->pod_usage->usage && !s->pod_usage->usage->containers.empty();
        }, std::chrono::milliseconds(20000));
        w.draw();
        return done;
    }
    const PodUsageState& state() { return pod_usage_state(t->app(), ws.id()); }
    std::vector<std::string> range_steps() const {
        std::vector<std::string> steps;
        // Keeps what follows "&step=", which is 6 characters long, up to the end of the target, so
        // this relies on step being the last parameter.
        for (const auto& r : api_->requests_to(
                 "GET", "/api/v1/namespaces/observability/services/prometheus-server:9090/proxy/api/v1/query_range"))
            steps.push_back(r.target.substr(r.target.find("&step=") + 6));
        return steps;
    }

    static inline std::unique_ptr<kelmo::test::PrometheusPeer> peer_;
    static inline std::string start_error_;
    std::unique_ptr<kelmo::test::KubeApiServer> api_;
    std::unique_ptr<ScopedEnv> kubeconfig_;
};

TEST_F(PodUsageFromPrometheus, CardsShowItsFiguresAndTheDayRangeRefetches) {
    auto w = open_web();
    ASSERT_TRUE(settle(w, UsageRange::Hour)) << peer_->log();
    const auto& found = state().prometheus_targets.at("kelmo-test");
    ASSERT_TRUE(found.endpoint);
    EXPECT_EQ(found.endpoint->service, "prometheus-server");

    EXPECT_EQ(w.text("net-rx"), "\u2193 178 KiB/s");
    EXPECT_EQ(w.text("net-tx"), "\u2191 62 KiB/s");
    EXPECT_TRUE(w.has_text("Throttled 12%")) << w.dump();
    EXPECT_EQ(w.text("container-usage > usage-cpu > usage-amount"), format_cpu_cores(0.25));
    EXPECT_EQ(w.text("container-usage > usage-memory > usage-amount"), format_bytes(96 * kMebi));
    EXPECT_EQ(w.text("container-usage > usage-disk > usage-amount"), format_bytes(8 * kMebi));
    // Prometheus's hour holds 61 points; the strip draws sixty.
    EXPECT_TRUE(w.find("container-usage > usage-cpu > usage-history > usage-bar#59"));
    EXPECT_FALSE(w.find("container-usage > usage-cpu > usage-history > usage-bar#60"));
    // An hour at a 60 s step is 3600 / 60 = 60 intervals, hence 61 points. The day below keeps the
    // same 60 intervals with 86400 / 60 = 1440.
    EXPECT_EQ(range_steps(), (std::vector<std::string>{"60", "60"}));

    // "24h" on a fresh record asks again at once, with the day's step.
    api_->clear_log();
    w.click("usage-range-24h");
    EXPECT_EQ(state().usage_range, UsageRange::Day);
    ASSERT_TRUE(settle(w, UsageRange::Day));
    EXPECT_EQ(range_steps(), (std::vector<std::string>{"1440", "1440"}));
    EXPECT_TRUE(api_->requests_to("GET", "/api/v1/services").empty()) << "the found server is kept";
    EXPECT_EQ(w.text("net-rx"), "\u2193 178 KiB/s");
}

}  // namespace
}  // namespace kelmo::app::test
