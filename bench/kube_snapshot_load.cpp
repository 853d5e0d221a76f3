// deps: kelmo_kube kelmo_test_support
// One snapshot load of a 5,000-pod, 500-deployment, 100-node cluster from the
// test API server, beside `kubectl get` of the same three lists.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/channel.h"
#include "core/task.h"
#include "kube/snapshot_loader.h"
#include "support/kube_api_server.h"

namespace {

using Json = nlohmann::ordered_json;

// The in-process API server and the kubeconfig that points at it. The constructor fills the server
// first, then exports KUBECONFIG for the whole process, which is how the kubectl child and other
// code reading the environment can find this cluster.
struct Cluster {
    kelmo::test::KubeApiServer server;
    std::string kubeconfig;

    Cluster() {
        for (int n = 0; n < 100; ++n)
            server.add({{"apiVersion", "v1"},
                        {"kind", "Node"},
                        {"metadata", {{"name", "node-" + std::to_string(n)}, {"uid", "n" + std::to_string(n)}}},
                        {"status", {{"capacity", {{"cpu", "8"}, {"memory", "32Gi"}}},
                                    {"conditions", Json::array({{{"type", "Ready"}, {"status", "True"}}})}}}});
        // Replicas of 10 agree with the pod loop below: 500 deployments times 10 gives its 5,000
        // pods.
        for (int d = 0; d < 500; ++d)
            server.add({{"apiVersion", "apps/v1"},
                        {"kind", "Deployment"},
                        {"metadata", {{"name", "app-" + std::to_string(d)}, {"namespace", "ns-" + std::to_string(d % 20)}}},
                        {"spec", {{"replicas", 10}, {"template", {{"spec", {{"containers", Json::array({{{"name", "c"}, {"image", "img:1"}}})}}}}}}},
                        {"status", {{"readyReplicas", 10}}}});
        // Integer division ties ten consecutive pods to one deployment, and the namespace repeats
        // the deployment's own formula, so the two must change together. Pod 4999 becomes
        // app-499-4999 in ns-19 on node-99, and app-499 is in ns-19 too (499 % 20).
        for (int p = 0; p < 5000; ++p)
            server.add({{"apiVersion", "v1"},
                        {"kind", "Pod"},
                        {"metadata",
                         {{"name", "app-" + std::to_string(p / 10) + "-" + std::to_string(p)},
                          {"namespace", "ns-" + std::to_string((p / 10) % 20)},
                          {"labels", {{"app", "app-" + std::to_string(p / 10)}, {"tier", "web"}}},
                          {"creationTimestamp", "2026-01-01T00:00:00Z"}}},
                        {"spec", {{"nodeName", "node-" + std::to_string(p % 100)},
                                  {"containers", Json::array({{{"name", "c"}, {"image", "img:1"},
                                                                {"resources", {{"requests", {{"cpu", "100m"}, {"memory", "128Mi"}}}}}}})}}},
                        {"status", {{"phase", "Running"},
                                    {"containerStatuses", Json::array({{{"name", "c"}, {"ready", true}, {"restartCount", 0},
                                                                        {"state", {{"running", Json::object()}}}}})}}}});
        auto dir = std::filesystem::temp_directory_path() / "kelmo-bench-snapshot";
        std::filesystem::create_directories(dir);
        kubeconfig = server.write_kubeconfig((dir / "config").string());
        ::setenv("KUBECONFIG", kubeconfig.c_str(), 1);
    }
};

// Built on the first call and shared by both benchmarks, so whichever runs first pays for filling
// the server.
Cluster& cluster() {
    static Cluster c;
    return c;
}

void BM_SnapshotLoad(benchmark::State& state) {
    // Called for its side effects: the server must be filled and KUBECONFIG set before the loop,
    // or the first iteration would time the setup as well.
    cluster();
    kelmo::kube::SnapshotDeps deps;
    deps.connect = kelmo::kube::connect_with_client_cache;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto [tx, rx] = kelmo::core::channel<kelmo::kube::SnapshotResult>();
        // Blocks until the load has finished, so the loop below only drains what is already queued
        // and needs no waiting receive.
        kelmo::core::block_on(kelmo::kube::load_snapshot("kelmo-test", std::move(tx), false, deps));
        while (auto r = rx.try_recv()) {
            // Overwritten rather than summed, so the counter shows one load's pods: 5000 is
            // expected, and 0 means no load succeeded.
            if (r.has_value() && (*r).ok()) rows = (**r).rows(kelmo::kube::ResourceKind::Pods).size();
            if (!r.has_value()) break;
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["pods"] = double(rows);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process since its start, so the
    // objects held for the test server count too.
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same three lists through the real kubectl, as a yardstick.
void BM_KubectlGet(benchmark::State& state) {
    cluster();
    if (std::system("command -v kubectl >/dev/null 2>&1") != 0) {
        state.SkipWithError("kubectl is not installed");
        return;
    }
    // The leading assignment applies to this one command. Each timed run includes starting a shell
    // and kubectl, while the JSON is discarded.
    const std::string cmd = "KUBECONFIG=" + cluster().kubeconfig + " kubectl get pods,deployments,nodes -A -o json >/dev/null 2>&1";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}
BENCHMARK(BM_KubectlGet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
