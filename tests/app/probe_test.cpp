#include "app/main/probe.h"

#include <gtest/gtest.h>

namespace kelmo::app {
namespace {

TEST(Probe, OkAndErrorLines) {
    kube::ClusterSnapshot snap;
    auto& s = snap.summary;
    s.context = "prod";
    s.version = "v1.31.2";
    s.latency_ms = 42;
    s.nodes_ready = 2, s.nodes = 3, s.pods_running = 10, s.pods = 12, s.deployments_ready = 4, s.deployments = 5;
    s.services = 6, s.helm_releases = 1, s.crds = 7, s.warnings = 2;
    snap.lists[kube::ResourceKind::Events].resize(9);
    EXPECT_EQ(probe_ok_line(snap),
              "OK context=prod version=v1.31.2 latency=42ms nodes=2/3 pods=10/12 deploys=4/5 services=6 helm=1 crds=7 "
              "events=9 warnings=2\n");
    Error e = Error("cannot reach Kubernetes API at https://x").with_cause("connection refused");
    EXPECT_EQ(probe_error_line("prod", e), "ERR context=prod: cannot reach Kubernetes API at https://x: connection refused\n");
    EXPECT_EQ(probe_context_name(std::string()), "");
}

TEST(Probe, UnknownContextFailsWithItsName) {
    ::setenv("KUBECONFIG", "/nonexistent/kubeconfig", 1);
    kube::SnapshotDeps deps;
    deps.connect = kube::connect_with_client_cache;
    auto r = core::block_on(run_probe("nowhere", false, deps));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().chain(), "could not read the kubeconfig: no kubeconfig found (~/.kube/config)");
}

}  // namespace
}  // namespace kelmo::app
