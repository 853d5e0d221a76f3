// deps: kelmo_app kelmo_kube kelmo_platform kelmo_core kelmo_test_support
// Against the test API server, each beside kubectl in the same run: one
// "Can I" review round trip (BM_KelmoAccessReview, BM_KubectlAuthCanI) and
// a bulk delete of 500 pods (BM_KelmoBulkDelete500, BM_KubectlDelete500).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "app/workspace/dialog_tasks.h"
#include "core/task.h"
#include "kube/rbac/access_review.h"
#include "support/kube_api_server.h"
#include "support/kubectl_run.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace kelmo;

// Compares in-process calls of the program's own tasks with runs of kubectl, all against one
// shared test server. cluster() creates that server on first use and points KUBECONFIG at its
// kubeconfig, so each benchmark calls it before anything else. The program's tasks are given a
// context name, whereas kubectl is given the kubeconfig's path. The delete benchmarks add the pods
// before each iteration with the clock stopped, which leaves only the deletion timed.
constexpr int kPods = 500;

struct Cluster {
    kelmo::test::KubeApiServer server;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kelmo-bench-review-delete";
    std::string kubeconfig;
    std::optional<std::string> kubectl = kelmo::test::find_kubectl();

    Cluster() {
        // The folder has to exist before the kubeconfig is written into it.
        std::filesystem::create_directories(dir);
        kubeconfig = server.write_kubeconfig((dir / "config").string());
        ::setenv("KUBECONFIG", kubeconfig.c_str(), 1);
    }
    // Every call adds the same names and uids, from web-0 with uid-0 to web-499 with uid-499, so a
    // list of names built once before the loop fits every iteration.
    void add_pods() {
        for (int p = 0; p < kPods; ++p)
            server.add(Json{{"apiVersion", "v1"},
                            {"kind", "Pod"},
                            {"metadata", {{"name", fmt::format("web-{}", p)}, {"namespace", "shop"}, {"uid", fmt::format("uid-{}", p)}}},
                            {"spec", {{"containers", Json::array({{{"name", "web"}, {"image", "shop/web:1"}}})}}}});
    }
};

Cluster& cluster() {
    static Cluster c;
    return c;
}

void BM_KelmoAccessReview(benchmark::State& state) {
    cluster();  // the server and KUBECONFIG
    for (auto _ : state) {
        auto outcome = core::block_on(
            kube::rbac::review_access("kelmo-test", kube::rbac::AccessQuery{"delete", "", "pods", "shop", {}}, {}));
        // What counts is that an answer came back; whether it allows the delete is not looked at.
        if (!std::holds_alternative<kube::rbac::AccessAnswered>(outcome)) {
            state.SkipWithError("the review failed");
            return;
        }
    }
}
BENCHMARK(BM_KelmoAccessReview)->Unit(benchmark::kMillisecond);

void BM_KubectlAuthCanI(benchmark::State& state) {
    auto& c = cluster();
    // kubectl is optional on the machine: without it the benchmark reports an error and returns
    // before the optional is dereferenced below.
    if (!c.kubectl) {
        state.SkipWithError("no kubectl");
        return;
    }
    for (auto _ : state) {
        // Puts the same question as BM_KelmoAccessReview, delete on pods in shop, but the time
        // here includes starting the kubectl process.
        auto run = kelmo::test::run_kubectl(*c.kubectl, c.kubeconfig, c.dir.string(),
                                            {"auth", "can-i", "delete", "pods", "-n", "shop"});
        benchmark::DoNotOptimize(run.out);
    }
}
BENCHMARK(BM_KubectlAuthCanI)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KelmoBulkDelete500(benchmark::State& state) {
    auto& c = cluster();
    std::vector<app::ActionTarget> targets;
    for (int p = 0; p < kPods; ++p) targets.push_back({kube::ResourceKind::Pods, fmt::format("web-{}", p), "shop"});
    std::size_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.add_pods();
        state.ResumeTiming();
        auto outcomes = core::block_on(
            app::bulk_delete_task("kelmo-test", targets, false, app::dialog::Cascade::Background, false));
        // Summed over all iterations, not per delete run: two failures in each of the five would
        // give 10.
        for (const auto& o : outcomes) failed += o ? 0 : 1;
    }
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_KelmoBulkDelete500)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KubectlDelete500(benchmark::State& state) {
    auto& c = cluster();
    if (!c.kubectl) {
        state.SkipWithError("no kubectl");
        return;
    }
    // With --wait=false kubectl does not wait for the pods to be gone after requesting their
    // deletion. All 500 names go into one command, so a single process does the whole delete.
    std::vector<std::string> args{"delete", "pods", "-n", "shop", "--wait=false"};
    for (int p = 0; p < kPods; ++p) args.push_back(fmt::format("web-{}", p));
    int exit_code = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.add_pods();
        state.ResumeTiming();
        // The codes are combined with OR so that a later success cannot hide a failure: 0, 1, 0
        // gives 1.
        exit_code |= kelmo::test::run_kubectl(*c.kubectl, c.kubeconfig, c.dir.string(), args).exit_code;
    }
    state.counters["exit"] = exit_code;
}
// kubectl keeps to its client-side rate limit, so one run takes minutes.
BENCHMARK(BM_KubectlDelete500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
