// deps: kelmo_app kelmo_kube kelmo_test_support
// The cluster engines over one snapshot of a 5,000-pod, 500-deployment,
// 100-node cluster with services, config maps and secrets (loaded once from
// the test API server): the cluster checks, the X-ray roots of the
// deployments, and the mesh join of three such snapshots.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "app/mesh/mesh_merge.h"
#include "core/channel.h"
#include "core/task.h"
#include "kube/checks/cluster_checks.h"
#include "kube/snapshot_loader.h"
#include "kube/xray/xray_tree.h"
#include "support/kube_api_server.h"

namespace {

using Json = nlohmann::ordered_json;
using kelmo::kube::ClusterSnapshot;

struct Cluster {
    kelmo::test::KubeApiServer server;
    ClusterSnapshot snapshot;

    Cluster() {
        for (int n = 0; n < 100; ++n)
            server.add({{"apiVersion", "v1"},
                        {"kind", "Node"},
                        {"metadata", {{"name", "node-" + std::to_string(n)}, {"uid", "n" + std::to_string(n)}}},
                        {"status", {{"capacity", {{"cpu", "8"}, {"memory", "32Gi"}}},
                                    {"conditions", Json::array({{{"type", "Ready"}, {"status", "True"}}})}}}});
        for (int d = 0; d < 500; ++d) {
            const std::string app = "app-" + std::to_string(d);
            const std::string ns = "ns-" + std::to_string(d % 20);
            server.add({{"apiVersion", "apps/v1"},
                        {"kind", "Deployment"},
                        {"metadata", {{"name", app}, {"namespace", ns}, {"uid", "d" + std::to_string(d)}}},
                        {"spec", {{"replicas", 10},
                                  {"selector", {{"matchLabels", {{"app", app}}}}},
                                  {"template", {{"metadata", {{"labels", {{"app", app}}}}},
                                                {"spec", {{"containers", Json::array({{{"name", "c"}, {"image", "img:1"},
                                                    {"envFrom", Json::array({{{"configMapRef", {{"name", app + "-config"}}}}})}}})}}}}}}},
                        {"status", {{"readyReplicas", d % 17 == 0 ? 7 : 10}, {"replicas", 10}}}});
            server.add({{"apiVersion", "v1"},
                        {"kind", "Service"},
                        {"metadata", {{"name", app}, {"namespace", ns}}},
                        {"spec", {{"selector", {{"app", app}}}, {"ports", Json::array({{{"port", 80}}})}}}});
            server.add({{"apiVersion", "v1"},
                        {"kind", "ConfigMap"},
                        {"metadata", {{"name", app + "-config"}, {"namespace", ns}}},
                        {"data", {{"MODE", "prod"}}}});
            server.add({{"apiVersion", "v1"},
                        {"kind", "Secret"},
                        {"metadata", {{"name", app + "-token"}, {"namespace", ns}}},
                        {"type", "Opaque"},
                        {"data", {{"token", "c2VjcmV0"}}}});
        }
        for (int p = 0; p < 5000; ++p) {
            const std::string app = "app-" + std::to_string(p / 10);
            server.add({{"apiVersion", "v1"},
                        {"kind", "Pod"},
                        {"metadata",
                         {{"name", app + "-7d9f-" + std::to_string(p)},
                          {"namespace", "ns-" + std::to_string((p / 10) % 20)},
                          {"labels", {{"app", app}}},
                          {"ownerReferences", Json::array({{{"kind", "ReplicaSet"}, {"name", app + "-7d9f"}, {"controller", true}}})},
                          {"creationTimestamp", "2026-01-01T00:00:00Z"}}},
                        {"spec", {{"nodeName", "node-" + std::to_string(p % 100)},
                                  {"containers", Json::array({{{"name", "c"}, {"image", "img:1"},
                                                                {"resources", {{"requests", {{"cpu", "100m"}, {"memory", "128Mi"}}}}}}})}}},
                        {"status", {{"phase", p % 97 == 0 ? "Pending" : "Running"},
                                    {"containerStatuses", Json::array({{{"name", "c"}, {"ready", p % 97 != 0}, {"restartCount", p % 13},
                                                                        {"state", {{"running", Json::object()}}}}})}}}});
        }
        auto dir = std::filesystem::temp_directory_path() / ("kelmo-bench-engines-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("KUBECONFIG", server.write_kubeconfig((dir / "config").string()).c_str(), 1);
        kelmo::kube::SnapshotDeps deps;
        deps.connect = kelmo::kube::connect_with_client_cache;
        auto [tx, rx] = kelmo::core::channel<kelmo::kube::SnapshotResult>();
        kelmo::core::block_on(kelmo::kube::load_snapshot("kelmo-test", std::move(tx), false, deps));
        while (auto r = rx.try_recv()) {
            if (!r.has_value()) break;
            if ((*r).ok()) snapshot = std::move(**r);
        }
    }
};

Cluster& cluster() {
    static Cluster c;
    return c;
}

void BM_ClusterChecks(benchmark::State& state) {
    const auto& s = cluster().snapshot;
    std::size_t findings = 0;
    for (auto _ : state) {
        auto report = kelmo::kube::run_cluster_checks(s, nullptr, std::nullopt);
        findings = 0;
        for (const auto& section : report.sections) findings += section.findings.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["pods"] = double(s.rows(kelmo::kube::ResourceKind::Pods).size());
    state.counters["findings"] = double(findings);
}
BENCHMARK(BM_ClusterChecks)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_XrayRootsOfDeployments(benchmark::State& state) {
    const auto& s = cluster().snapshot;
    std::size_t roots = 0;
    for (auto _ : state) {
        auto nodes = kelmo::kube::build_xray_roots(s, kelmo::kube::ResourceKind::Deployments, std::nullopt);
        roots = nodes.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["roots"] = double(roots);
}
BENCHMARK(BM_XrayRootsOfDeployments)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MeshJoinOfThree(benchmark::State& state) {
    const auto& s = cluster().snapshot;
    ClusterSnapshot a = s, b = s, c = s;
    a.summary.context = "one";
    b.summary.context = "two";
    c.summary.context = "three";
    std::size_t pods = 0;
    for (auto _ : state) {
        auto joined = kelmo::app::join_mesh_snapshots({{"one", 0, &a}, {"two", 1, &b}, {"three", 2, &c}});
        pods = joined.snapshot.rows(kelmo::kube::ResourceKind::Pods).size();
        benchmark::DoNotOptimize(joined);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["pods"] = double(pods);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MeshJoinOfThree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
