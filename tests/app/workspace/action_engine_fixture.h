#pragma once
// The action engine's workspace over the test API server: a context of the
// test's own name in KUBECONFIG (the client cache is process-wide) beside the
// demo cluster, the write guard open again afterwards, and waits that move
// the virtual clock while the runtime works.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "kube/actions/write_guard.h"
#include "support/kube_api_server.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {

inline constexpr const char* kCluster = R"(
apiVersion: v1
kind: Node
metadata: {name: node-a}
spec: {unschedulable: true}
---
apiVersion: batch/v1
kind: CronJob
metadata: {name: backup, namespace: shop}
spec:
  schedule: "0 3 * * *"
  jobTemplate: {spec: {template: {spec: {restartPolicy: Never, containers: [{name: b, image: "busybox:1.37"}]}}}}
---
apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: shop}
---
apiVersion: v1
kind: Pod
metadata: {name: web-1, namespace: shop}
---
apiVersion: v1
kind: Pod
metadata: {name: web-2, namespace: shop}
)";

class ActionEngineTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        char pattern[] = "/tmp/kelmo-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        api_.load(kCluster);
        context_ = std::string("engine-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        kelmo::test::KubeconfigOptions options;
        options.context = context_;
        env_ = std::make_unique<ScopedEnv>("KUBECONFIG", api_.write_kubeconfig(dir_ + "/config", options).c_str());
        contexts = {context_named(context_, true), kube::demo_context(false)};
    }
    void TearDown() override {
        WorkspaceTest::TearDown();
        kube::set_write_rules({});
        env_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Waits for the n-th toast (1-based) and returns its title.
    std::string toast(std::size_t n) {
        t->run_until([&] { return read().toasts.toasts().size() >= n; });
        const auto& all = read().toasts.toasts();
        return all.size() >= n ? all[n - 1].title : "(no toast)";
    }
    void submit(gui::TestWindow& w, ActionDialog dialog) {
        act([&](Workspace& x, auto& cx) {
            x.open_action_modal(w.window(), cx, std::move(dialog));
            x.submit_action_modal(w.window(), cx);
        });
    }
    kube::ResourceRow row(kube::ResourceKind kind, std::string name, std::optional<std::string> ns) {
        kube::ResourceRow r;
        r.kind = kind;
        r.id = name;
        r.name = std::move(name);
        r.ns = std::move(ns);
        return r;
    }

    kelmo::test::KubeApiServer api_;
    std::string dir_, context_;
    std::unique_ptr<ScopedEnv> env_;
};

// Moves the clock in relay-sized steps while jobs on the runtime work.
inline bool drain_until(gui::TestApp& t, const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        t.advance(std::chrono::milliseconds(120));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.run_until_parked();
    }
    return done();
}

}  // namespace kelmo::app::test
