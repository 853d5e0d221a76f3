// Pod forwards of a real cluster from the window: the dialog starts one
// through the loopback API server's port-forward, the row's Benchmark runs
// through it, and stopping the forward closes its Benchmark dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../../kube/forward/forward_peer.h"
#include "../workspace/workspace_fixture.h"
#include "app/workspace/workspace.h"
#include "support/kube_api_server.h"

namespace kelmo::app::test {
namespace {

using kube::ResourceKind;
using namespace std::chrono_literals;

// Three pieces stand behind the window: a test API server holding pod web-0, an HTTP target that
// its port-forward leads to, and a kubeconfig written by that server. The tests still fill the
// workspace's snapshot by hand, so the pod's name, namespace and ports there have to match what
// the server knows.
class ForwardsCluster : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        api.load(R"(apiVersion: v1
kind: Pod
metadata: {name: web-0, namespace: shop, uid: uid-web-0}
spec: {containers: [{name: web, image: shop/web:1, ports: [{containerPort: 8080}]}]}
status: {phase: Running, conditions: [{type: Ready, status: "True"}]}
)");
        target = kube::test_peer::http_target("pod web-0");
        // Bytes sent to port 8080 of the pod end up at this target, which answers "pod web-0";
        // that text in a reply shows the whole path was taken.
        api.set_port_target("shop", "web-0", 8080, target->port());
        // In this test's own folder, never a shared path another test process could rewrite.
        const auto config = dir.parent_path().parent_path() / "kubeconfig";
        kubeconfig_ = std::make_unique<ScopedEnv>("KUBECONFIG", api.write_kubeconfig(config.string()).c_str());
        contexts = {context_named("kelmo-test", true)};
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        // Dropped after the base TearDown, so KUBECONFIG stays in place while the workspace is
        // being torn down.
        kubeconfig_.reset();
    }
    bool until(const std::function<bool()>& done) {
        // Two clocks have to move: the workspace's timers follow the test clock, while sockets and
        // server threads need real time. 1000 rounds give 20 s of test time and at least 2 s of
        // real time; the last done() catches a condition met in the final round.
        for (int i = 0; i < 1000 && !done(); ++i) {
            t->advance(20ms);
            std::this_thread::sleep_for(2ms);
            t->run_until_parked();
        }
        return done();
    }
    void set(const ActionDialogState::Input& input, std::string_view text) {
        input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(text, icx); });
        t->run_until_parked();
    }
    const auto& d() { return read().action_dialogs; }

    kelmo::test::KubeApiServer api;
    std::unique_ptr<kelmo::test::TestServer> target;

private:
    std::unique_ptr<ScopedEnv> kubeconfig_;
};

TEST_F(ForwardsCluster, ForwardBenchmarkAndStopThroughTheApiServer) {
    auto w = open();
    act([](Workspace& x, WorkspaceCx& cx) {
        x.snapshot = snapshot_with_pods("kelmo-test", {"web-0"});
        auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
        // The pod is moved into shop, where the API server has it. The forward asks the server for
        // shop/web-0, so a pod left in another namespace would not be found.
        pod.ns = "shop";
        pod.object = {{"kind", "Pod"},
                      {"metadata", {{"name", "web-0"}, {"namespace", "shop"}}},
                      {"spec", {{"containers", {{{"name", "web"}, {"ports", {{{"containerPort", 8080}}}}}}}}}};
        ++x.snapshot_counter;
        x.loading = false;
        x.set_view(cx, ResourceKind::Pods);
    });
    const std::string key = read().snapshot.rows(ResourceKind::Pods).front().id;
    act([&](Workspace& x, WorkspaceCx& cx) { x.run_row_action(w.window(), cx, ActionKind::PortForward, key); });
    w.draw();
    ASSERT_TRUE(w.find("ka-modal-primary")) << w.dump();
    set(d().remote_port_input, "8080");
    w.click("ka-modal-primary");
    // A start that fails leaves the list empty, and the message then gives the dialog's own error
    // instead of a bare timeout.
    ASSERT_TRUE(until([&] { return !d().port_forwards->empty(); })) << d().dialog_error.value_or("");
    const auto& f = d().port_forwards->front();
    const std::string id = std::to_string(f.id);
    // Copied because the port is checked once more after the stop has taken the forward, and with
    // it `f`, out of the list.
    const auto port = f.local_port;
    const std::string reply = kube::test_peer::http_get(port);
    EXPECT_NE(reply.find("pod web-0"), std::string::npos) << reply;
    // The reply alone does not tell how the bytes travelled; the recorded request does.
    EXPECT_FALSE(api.requests_to("GET", "/api/v1/namespaces/shop/pods/web-0/portforward").empty());

    act([](Workspace& x, WorkspaceCx& cx) { x.set_view(cx, ResourceKind::PortForwards); });
    t->advance(400ms);  // the forward dialog has faded out
    w.draw();
    ASSERT_TRUE(w.find("ka-pf-" + id));
    EXPECT_TRUE(w.has_text("127.0.0.1:" + std::to_string(port) + " \u2192 web-0:8080"));

    // The row's Benchmark: a run through the forward, shown in its dialog.
    w.click("ka-pf-bench-" + id);
    ASSERT_TRUE(d().action_modal && std::holds_alternative<dialog::Benchmark>(d().action_modal->dialog));
    set(d().bench_requests_input, "20");
    set(d().bench_concurrency_input, "2");
    w.click("ka-modal-primary");
    // The state does not exist until a run starts, so the wait asks for both: there is a
    // benchmark, and it has ended. Without the first test an empty optional would be read.
    ASSERT_TRUE(until([&] {
        const auto& b = d().port_forwards->front().benchmark;
        return b && !b->running;
    }));
    const auto& run = *d().port_forwards->front().benchmark;
    ASSERT_TRUE(run.results) << run.error.value_or("");
    // 20 requests, two at a time, must give 20 answers of 200; a single failure would lower the
    // count.
    EXPECT_EQ(run.results->status_counts.at(200), 20u);
    w.draw();
    EXPECT_TRUE(w.find("ka-bench-res"));
    EXPECT_TRUE(w.has_text("200"));

    // Stopping the forward with its Benchmark dialog open closes the dialog and the port.
    act([&](Workspace& x, WorkspaceCx& cx) { x.stop_pod_forward(w.window(), cx, x.action_dialogs.port_forwards->front().id); });
    EXPECT_FALSE(d().action_modal);
    EXPECT_TRUE(d().port_forwards->empty());
    EXPECT_FALSE(kube::test_peer::listens_here(port));
}

// A container card's Forward: the dialog offers that container's ports only,
// and its forward reaches the pod through the API server.
TEST_F(ForwardsCluster, AContainerCardsForwardUsesThatContainersPort) {
    auto side = kube::test_peer::http_target("side port");
    // The second target has its own text, so a reply tells which container was reached: "side
    // port" through 9090, "pod web-0" through 8080.
    api.set_port_target("shop", "web-0", 9090, side->port());
    // Tall enough that the Overview's container cards lie in view.
    auto w = open({1440, 1800});
    act([](Workspace& x, WorkspaceCx& cx) {
        x.snapshot = snapshot_with_pods("kelmo-test", {"web-0"});
        auto& pod = x.snapshot.lists[ResourceKind::Pods].front();
        pod.ns = "shop";
        pod.object = nlohmann::ordered_json::parse(R"({"kind": "Pod", "metadata": {"name": "web-0", "namespace": "shop"},
            "spec": {"containers": [{"name": "web", "image": "shop/web:1", "ports": [{"containerPort": 8080}]},
                                    {"name": "side", "image": "shop/side:1", "ports": [{"containerPort": 9090}]}]}})");
        ++x.snapshot_counter;
        x.loading = false;
        x.set_view(cx, ResourceKind::Pods);
        x.select_resource(cx, pod.id);
    });
    t->advance(400ms);  // the inspector slides in
    w.draw();
    ASSERT_TRUE(w.find("ka-ctr-fwd#1")) << w.dump();
    // The number counts containers from 0, so #1 is "side", the second in the spec.
    w.click("ka-ctr-fwd#1");
    ASSERT_TRUE(d().action_modal);
    const auto* forward = std::get_if<dialog::PortForward>(&d().action_modal->dialog);
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->name, "web-0");
    ASSERT_EQ(forward->ports.size(), 1u);
    EXPECT_EQ(forward->ports[0].port, 9090);
    w.draw();
    // No port is typed in this test: the dialog has to fill in 9090 from the container by itself,
    // which the forward's remote port confirms below.
    w.click("ka-modal-primary");
    ASSERT_TRUE(until([&] { return !d().port_forwards->empty(); })) << d().dialog_error.value_or("");
    const auto& f = d().port_forwards->front();
    EXPECT_EQ(f.remote_port, 9090);
    const std::string reply = kube::test_peer::http_get(f.local_port);
    EXPECT_NE(reply.find("side port"), std::string::npos) << "through the side container's port: " << reply;
    EXPECT_FALSE(api.requests_to("GET", "/api/v1/namespaces/shop/pods/web-0/portforward").empty());
}

}  // namespace
}  // namespace kelmo::app::test
