// deps: kelmo_app kelmo_console kelmo_agent kelmo_kube kelmo_platform kelmo_core kelmo_test_support
// 100 coding agents at once asking `kube get pods` through the agent socket
// of a desktop backend, on a warm discovery cache, against the test API
// server: p50 and p99 per request and the total (budget: all answered within
// 1.5 s); beside it, 100 concurrent `kubectl get pods` on the same server.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "agent_desk.h"
#include "support/kubectl_run.h"

namespace {

using namespace kelmo;
using kelmo::bench::Desk;
using Clock = std::chrono::steady_clock;
constexpr int kClients = 100;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_HundredAgentsGetPodsAtOnce(benchmark::State& state) {
    Desk desk;
    if (!desk.server || !desk.get_pods()) {
        state.SkipWithError("the agent backend did not answer");
        return;
    }
    std::vector<double> all;
    double worst_total = 0;
    for (auto _ : state) {
        std::vector<double> ms(kClients, 0);
        std::vector<char> ok(kClients, 0);
        const auto start = Clock::now();
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                const auto t0 = Clock::now();
                ok[i] = desk.get_pods();
                ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            });
        for (auto& c : clients) c.join();
        const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        worst_total = std::max(worst_total, total);
        if (std::count(ok.begin(), ok.end(), 0) > 0) state.SkipWithError("a request failed");
        all.insert(all.end(), ms.begin(), ms.end());
        state.SetIterationTime(total / 1000.0);
    }
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["worst_total_ms"] = worst_total;
}
BENCHMARK(BM_HundredAgentsGetPodsAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HundredKubectlGetPodsAtOnce(benchmark::State& state) {
    Desk desk;
    const auto kubectl = kelmo::test::find_kubectl();
    if (!kubectl) {
        state.SkipWithError("no kubectl");
        return;
    }
    // One folder (HOME, cache, output files) per kubectl, its discovery cache warmed first.
    std::vector<std::string> dirs;
    for (int i = 0; i < kClients; ++i) {
        dirs.push_back((desk.root / ("kubectl-" + std::to_string(i))).string());
        std::filesystem::create_directories(dirs.back());
    }
    const auto all_at_once = [&](std::vector<double>* ms) {
        std::vector<std::thread> runs;
        for (int i = 0; i < kClients; ++i)
            runs.emplace_back([&, i] {
                const auto t0 = Clock::now();
                (void)kelmo::test::run_kubectl(*kubectl, desk.kubeconfig, dirs[i], {"get", "pods"});
                if (ms) (*ms)[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            });
        for (auto& r : runs) r.join();
    };
    all_at_once(nullptr);
    std::vector<double> all;
    for (auto _ : state) {
        std::vector<double> ms(kClients, 0);
        const auto start = Clock::now();
        all_at_once(&ms);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        all.insert(all.end(), ms.begin(), ms.end());
    }
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p99_ms"] = percentile(all, 0.99);
}
BENCHMARK(BM_HundredKubectlGetPodsAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
