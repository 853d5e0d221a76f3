// deps: kelmo_app kelmo_console kelmo_agent kelmo_kube kelmo_platform kelmo_core kelmo_test_support
// The console program's `kube get pods -A --json` against 20,000 pods through
// the agent socket of a desktop backend on the test API server, to /dev/null:
// its time and its peak resident memory (goal: at most 50 MB) as
// /usr/bin/time reports it. KELMO_BENCH_CLI names another
// console program to hold beside it (an older build).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "agent_desk.h"

extern char** environ;

namespace {

using namespace kelmo;
using kelmo::bench::Desk;
using Json = nlohmann::ordered_json;
constexpr int kPods = 20'000;

void add_pods(Desk& desk) {
    for (int p = 0; p < kPods; ++p) {
        const std::string app = "app-" + std::to_string(p / 10);
        desk.api.add({{"apiVersion", "v1"},
                      {"kind", "Pod"},
                      {"metadata",
                       {{"name", app + "-7d9f-" + std::to_string(p)},
                        {"namespace", "ns-" + std::to_string((p / 10) % 20)},
                        {"uid", "p" + std::to_string(p)},
                        {"labels", {{"app", app}, {"pod-template-hash", "7d9f"}}},
                        {"ownerReferences", Json::array({{{"kind", "ReplicaSet"}, {"name", app + "-7d9f"}, {"controller", true}}})},
                        {"creationTimestamp", "2026-01-01T00:00:00Z"}}},
                      {"spec", {{"nodeName", "node-" + std::to_string(p % 100)},
                                {"containers", Json::array({{{"name", "c"}, {"image", "registry.example/img:1.2.3"},
                                                             {"ports", Json::array({{{"containerPort", 8080}}})},
                                                             {"resources", {{"requests", {{"cpu", "100m"}, {"memory", "128Mi"}}}}}}})}}},
                      {"status", {{"phase", p % 97 == 0 ? "Pending" : "Running"},
                                  {"podIP", "10.1." + std::to_string(p / 250) + "." + std::to_string(p % 250)},
                                  {"containerStatuses", Json::array({{{"name", "c"}, {"ready", p % 97 != 0},
                                                                      {"restartCount", p % 13},
                                                                      {"state", {{"running", {{"startedAt", "2026-01-01T00:01:00Z"}}}}}}})}}}});
    }
}

// Runs the console program with its output to /dev/null under /usr/bin/time
// (a child spawned from this large process would count its pages as its own
// peak); the peak resident memory in MiB, or a negative number on failure.
double run_console(const Desk& desk, const std::vector<std::string>& args) {
    const char* other = std::getenv("KELMO_BENCH_CLI");
    const std::string report = (desk.root / "time.txt").string();
    std::vector<std::string> argv_text = {"/usr/bin/time", "-f", "%M", "-o", report,
                                          other && *other ? other : KELMO_CLI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"HOME=" + desk.root.string(), "KELMO_APP=/nonexistent", "CLAUDECODE=1"};
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    std::ifstream in(report);
    double kib = -1;
    if (!(in >> kib)) return -1;
    return kib / 1024.0;
}

void console_get(benchmark::State& state, std::vector<std::string> args) {
    Desk desk;
    if (!desk.server) {
        state.SkipWithError("no agent socket");
        return;
    }
    add_pods(desk);
    double peak = 0;
    for (auto _ : state) {
        const double rss = run_console(desk, args);
        if (rss < 0) {
            state.SkipWithError("kelmo kube get failed");
            return;
        }
        peak = std::max(peak, rss);
    }
    state.counters["peak_rss_mib"] = peak;
}

void BM_ConsoleGetPodsJson20k(benchmark::State& state) { console_get(state, {"kube", "get", "pods", "-A", "--json"}); }
BENCHMARK(BM_ConsoleGetPodsJson20k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The text table beside it, for scale.
void BM_ConsoleGetPodsText20k(benchmark::State& state) { console_get(state, {"kube", "get", "pods", "-A"}); }
BENCHMARK(BM_ConsoleGetPodsText20k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
