// deps: kelmo_kube kelmo_test_support
// A Helm release of 200 objects with 50 stored revisions on the test API
// server: listing and decoding its revisions (BM_ListRevisions) beside
// `helm history` (BM_HelmHistory), and rolling it back 50 → 1
// (BM_RollbackRelease) beside `helm rollback` (BM_HelmRollback) on an equal
// server. The goal is to be no slower than helm; the helm runs use the helm
// scripts/setup installs (else one on PATH) and skip, saying so, without one.
// Peak memory in the counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/task.h"
#include "kube/actions/write_guard.h"
#include "kube/client_cache.h"
#include "kube/helm_ops/release_revisions.h"
#include "kube/helm_ops/release_rollback.h"
#include "kube/helm_release.h"
#include "helm_release_cluster.h"
#include "support/helm_peer.h"
#include "support/kube_api_server.h"

namespace {

using Json = nlohmann::ordered_json;
namespace kube = kelmo::kube;

// One release per context, its kubeconfig in the benchmarks' folder.
struct Cluster : kelmo::bench::HelmReleaseCluster {
    explicit Cluster(const std::string& context)
        : HelmReleaseCluster(std::filesystem::temp_directory_path() / "kelmo-bench-helm", context) {}
};

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_ListRevisions(benchmark::State& state) {
    Cluster cluster("helm-list-bench");
    ::setenv("KUBECONFIG", cluster.kubeconfig.c_str(), 1);
    auto clients = kelmo::core::block_on(kube::client_for_context("helm-list-bench"));
    if (!clients) {
        state.SkipWithError(clients.error().chain().c_str());
        return;
    }
    std::size_t listed = 0;
    for (auto _ : state) {
        auto r = kelmo::core::block_on(kube::list_release_revisions(clients->client, "shop", "web"));
        listed = r ? r->size() : 0;
        benchmark::DoNotOptimize(listed);
    }
    state.counters["revisions"] = double(listed);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ListRevisions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RollbackRelease(benchmark::State& state) {
    kube::set_write_rules({});
    int run = 0;
    std::size_t applied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string context = "helm-rollback-bench-" + std::to_string(run++);
        auto cluster = std::make_unique<Cluster>(context);
        ::setenv("KUBECONFIG", cluster->kubeconfig.c_str(), 1);
        state.ResumeTiming();
        auto r = kelmo::core::block_on(kube::rollback_release(context, "shop", "web", 1));
        state.PauseTiming();
        if (auto* done = std::get_if<kube::ReleaseActionOutcome>(&r)) {
            applied = done->applied;
        } else {
            state.SkipWithError("the rollback did not finish");
            return;
        }
        cluster.reset();
        state.ResumeTiming();
    }
    state.counters["applied"] = double(applied);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_RollbackRelease)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// helm on the same data, as the yardstick.
bool run_helm_on(const Cluster& cluster, const std::string& context, std::vector<std::string> args) {
    args.insert(args.end(), {"-n", "shop", "--kube-context", context});
    const auto dir = std::filesystem::path(cluster.kubeconfig).parent_path().string();
    return kelmo::test::run_helm_peer(*kelmo::test::find_test_helm(), cluster.kubeconfig, dir, args).exit_code == 0;
}

void BM_HelmHistory(benchmark::State& state) {
    if (!kelmo::test::find_test_helm()) {
        state.SkipWithError(kelmo::test::kNoHelm);
        return;
    }
    Cluster cluster("helm-history-bench");
    int failures = 0;
    for (auto _ : state)
        if (!run_helm_on(cluster, "helm-history-bench", {"history", "web", "-o", "json", "--max", "256"})) ++failures;
    if (failures > 0) state.SkipWithError("helm history failed");
}
BENCHMARK(BM_HelmHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HelmRollback(benchmark::State& state) {
    if (!kelmo::test::find_test_helm()) {
        state.SkipWithError(kelmo::test::kNoHelm);
        return;
    }
    int run = 0;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string context = "helm-cli-rollback-" + std::to_string(run++);
        auto cluster = std::make_unique<Cluster>(context);
        state.ResumeTiming();
        if (!run_helm_on(*cluster, context, {"rollback", "web", "1"})) ++failures;
        state.PauseTiming();
        cluster.reset();
        state.ResumeTiming();
    }
    if (failures > 0) state.SkipWithError("helm rollback failed");
}
BENCHMARK(BM_HelmRollback)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
