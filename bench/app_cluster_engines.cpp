// deps: kelmo_app kelmo_kube kelmo_test_support
// The cluster engines over one snapshot of a 5,000-pod, 500-deployment,
// 100-node cluster with services, config maps and secrets (loaded once from
// the test API server): the cluster checks, the X-ray roots of the
// deployments, and the mesh join of three such snapshots. Freeing the
// checks' report counts in their time and is also shown apart (release_ms);
// freeing a join is timed apart only, since a worker does it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/mesh/mesh_merge.h"
#include "big_cluster.h"
#include "kube/checks/cluster_checks.h"
#include "kube/xray/xray_tree.h"

namespace {

using kelmo::bench::big_cluster;
using kelmo::kube::ClusterSnapshot;

void BM_ClusterChecks(benchmark::State& state) {
    const auto& s = big_cluster().snapshot;
    std::size_t findings = 0;
    double release_ms = 0;
    for (auto _ : state) {
        auto report = kelmo::kube::run_cluster_checks(s, nullptr, std::nullopt);
        findings = 0;
        for (const auto& section : report.sections) findings += section.findings.size();
        benchmark::DoNotOptimize(report);
        const auto t0 = std::chrono::steady_clock::now();
        { auto dropped = std::move(report); }
        release_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["release_ms"] = release_ms / double(state.iterations());
    state.counters["pods"] = double(s.rows(kelmo::kube::ResourceKind::Pods).size());
    state.counters["findings"] = double(findings);
}
// The checks split a big cluster's pods over helper threads: the goal is the
// wall time; the CPU figure counts every thread.
BENCHMARK(BM_ClusterChecks)->Unit(benchmark::kMillisecond)->Iterations(10)->MeasureProcessCPUTime()->UseRealTime();

void BM_XrayRootsOfDeployments(benchmark::State& state) {
    const auto& s = big_cluster().snapshot;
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
    const auto& s = big_cluster().snapshot;
    ClusterSnapshot a = s, b = s, c = s;
    a.summary.context = "one";
    b.summary.context = "two";
    c.summary.context = "three";
    std::size_t pods = 0;
    double release_ms = 0;
    for (auto _ : state) {
        auto joined = kelmo::app::join_mesh_snapshots({{"one", 0, &a}, {"two", 1, &b}, {"three", 2, &c}});
        pods = joined.snapshot.rows(kelmo::kube::ResourceKind::Pods).size();
        benchmark::DoNotOptimize(joined);
        // The workspace frees the previous join on a worker; timed apart.
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        { auto dropped = std::move(joined); }
        release_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["pods"] = double(pods);
    state.counters["release_ms"] = release_ms / double(state.iterations());
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MeshJoinOfThree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
