// deps: kelmo_kube kelmo_test_support
// Draining a node of 200 evictable pods on the test API server, beside
// `kubectl drain` of the same node on an equal server in the same run; the
// goal is to be no slower than kubectl. Peak memory in the counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/channel.h"
#include "core/task.h"
#include "kube/actions/node_drain.h"
#include "kube/actions/write_guard.h"
#include "support/kube_api_server.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kPods = 200;

// A fresh server with node-a and its pods, each owned by a ReplicaSet so
// that both drains evict it without an option; kubeconfig under `context`.
struct Cluster {
    kelmo::test::KubeApiServer server;
    std::string kubeconfig;

    explicit Cluster(const std::string& context) {
        server.add({{"apiVersion", "v1"}, {"kind", "Node"}, {"metadata", {{"name", "node-a"}, {"uid", "node-a"}}}});
        for (int p = 0; p < kPods; ++p)
            server.add({{"apiVersion", "v1"},
                        {"kind", "Pod"},
                        {"metadata",
                         {{"name", "web-" + std::to_string(p)},
                          {"namespace", "shop"},
                          {"uid", "pod-" + std::to_string(p)},
                          {"ownerReferences", Json::array({{{"apiVersion", "apps/v1"}, {"kind", "ReplicaSet"},
                                                            {"name", "web-5d8"}, {"uid", "rs"}, {"controller", true}}})}}},
                        {"spec", {{"nodeName", "node-a"}, {"containers", Json::array({{{"name", "c"}, {"image", "img:1"}}})}}},
                        {"status", {{"phase", "Running"}}}});
        const auto dir = std::filesystem::temp_directory_path() / "kelmo-bench-drain";
        std::filesystem::create_directories(dir);
        kelmo::test::KubeconfigOptions options;
        options.context = context;
        kubeconfig = server.write_kubeconfig((dir / (context + ".yaml")).string(), options);
    }
};

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_DrainNode(benchmark::State& state) {
    kelmo::kube::set_write_rules({});
    std::uint64_t evicted = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string context = "drain-bench-" + std::to_string(run++);
        auto cluster = std::make_unique<Cluster>(context);
        ::setenv("KUBECONFIG", cluster->kubeconfig.c_str(), 1);
        auto [tx, rx] = kelmo::core::channel<kelmo::kube::DrainEvent>();
        kelmo::kube::DrainOptions options;
        state.ResumeTiming();
        kelmo::core::block_on(kelmo::kube::drain_node(context, "node-a", options, std::move(tx), false));
        state.PauseTiming();
        for (auto e = rx.try_recv(); e.has_value(); e = rx.try_recv())
            if (auto* done = std::get_if<kelmo::kube::drain_event::Finished>(&*e)) evicted = done->evicted;
        cluster.reset();
        state.ResumeTiming();
    }
    state.counters["evicted"] = double(evicted);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_DrainNode)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same drain through the real kubectl, as the yardstick.
void BM_KubectlDrain(benchmark::State& state) {
    if (std::system("command -v kubectl >/dev/null 2>&1") != 0) {
        state.SkipWithError("kubectl is not installed");
        return;
    }
    int run = 0;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto cluster = std::make_unique<Cluster>("kubectl-drain-" + std::to_string(run++));
        const std::string cmd = "HOME=" + std::filesystem::temp_directory_path().string() + " KUBECONFIG=" +
                                cluster->kubeconfig + " kubectl drain node-a --ignore-daemonsets --timeout=300s >/dev/null 2>&1";
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0) ++failures;
        state.PauseTiming();
        cluster.reset();
        state.ResumeTiming();
    }
    if (failures > 0) state.SkipWithError("kubectl drain failed");
}
BENCHMARK(BM_KubectlDrain)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
