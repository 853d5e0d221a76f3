// deps: kelmo_test_support kelmo_core
// The desktop program left alone on a big cluster: the real program, started
// offscreen on the pods view against the test API server, which serves a
// generated cluster of N pods (with a deployment, service, config map and
// secret per ten pods, one node per 200 pods and 40 namespaces), refreshing
// every 8 s as it does by default. Reports when the first table rows were
// shown (the workspace's "snapshot ... shown" line), the resident memory at
// the first moment and the most it held after it (sampled every 250 ms), its
// peak over the whole run (VmHWM: the first load and every refresh), and the
// CPU time of one refresh: the program's CPU from the last snapshot of its
// first load to that of its last finished load, over the refreshes in between
// (idle time between refreshes costs next to nothing).
// Its idle size is the least it holds in each refresh period (8 s) from the
// first moment on: idle_first_mib in the first period, idle_most_mib the
// highest such floor after it.
// KELMO_BIG_CLUSTER_SECS="60,180" sets the two moments; the run lasts until
// the second. KELMO_BIG_CLUSTER_ENV="NAME=value ..." adds to the program's
// environment (GLIBC_TUNABLES, say). Goals: at 20,000 pods under 400 MiB
// idle, its idle size at most 10 % above the first period's after the first
// minute, at most 1.5 CPU seconds a refresh; at 100,000 pods first rows within
// 1 s and a peak at most five times the 20,000-pod run's idle size
// (peak_vs_20k_idle, when both ran).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"
#include "big_cluster_objects.h"
#include "support/kube_api_server.h"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::pair<int, int> moments() {
    const char* set = std::getenv("KELMO_BIG_CLUSTER_SECS");
    int a = 60, b = 180;
    if (set && *set && std::sscanf(set, "%d,%d", &a, &b) == 2 && a > 0 && b > a) return {a, b};
    return {60, 180};
}

// The desktop program's refresh period by default, in seconds.
constexpr double kRefreshPeriod = 8;

struct Sample {
    double rss_mib = 0;
    double peak_mib = 0;  // VmHWM: the most it held so far
    double cpu_secs = 0;
};

Sample sample(pid_t pid) {
    Sample s;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) s.rss_mib = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0) s.peak_mib = std::atof(line.c_str() + 6) / 1024.0;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return s;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    s.cpu_secs = ticks / double(::sysconf(_SC_CLK_TCK));
    return s;
}

struct Run {
    double first_rows_secs = -1;
    Sample at_first, at_second;
    double most_after_first_mib = 0;
    double idle_first_mib = 0, idle_most_mib = 0;
    double refresh_cpu_secs = -1;
    int refreshes = 0;
    bool alive = false;
};

Run run_app(const std::string& program, const kelmo::bench::Folder& folder, const std::string& kubeconfig) {
    const auto [first_moment, second_moment] = moments();
    std::vector<std::string> env = {"KUBECONFIG=" + kubeconfig,
                                    "HOME=" + folder.path.string(),
                                    "KELMO_DATA_DIR=" + (folder.path / "data").string(),
                                    "XDG_RUNTIME_DIR=" + folder.path.string(),
                                    "PATH=/usr/bin:/bin",
                                    "QT_QPA_PLATFORM=offscreen",
                                    "KELMO_VIEW=pods",
                                    "KELMO_CONTEXT=big",
                                    "KELMO_LOG=info"};
    if (const char* extra = std::getenv("KELMO_BIG_CLUSTER_ENV")) {
        std::istringstream words(extra);
        for (std::string w; words >> w;) env.push_back(w);
    }
    std::vector<char*> e;
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    int fds[2];
    Run r;
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    pid_t pid = -1;
    const auto started = Clock::now();
    const bool spawned = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv, e.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (!spawned) {
        ::close(fds[0]);
        return r;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string pending;
    double first_complete_cpu = -1, last_complete_cpu = -1, load_end_cpu = 0;
    std::string last_load;
    int completes = 0;
    bool took_first = false;
    double next_sample = 0;
    std::vector<double> floors;
    for (;;) {
        const double now = std::chrono::duration<double>(Clock::now() - started).count();
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) pending.append(buf, std::size_t(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            const std::string line = pending.substr(0, nl);
            if (line.find("kelmo::workspace: snapshot of big shown:") == std::string::npos) continue;
            if (r.first_rows_secs < 0) r.first_rows_secs = now;
            // Each load shows one or two snapshots; its last one ends it.
            const auto at = line.find(": load ");
            const std::string load = at == std::string::npos ? std::string() : line.substr(at + 7, line.find(',', at) - at - 7);
            if (load != last_load) {
                if (!last_load.empty()) {
                    if (first_complete_cpu < 0) first_complete_cpu = load_end_cpu;
                    last_complete_cpu = load_end_cpu;
                    ++completes;
                }
                last_load = load;
            }
            load_end_cpu = sample(pid).cpu_secs;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        if (!took_first && now >= first_moment) {
            r.at_first = sample(pid);
            took_first = true;
        }
        if (took_first && now >= next_sample) {
            const double rss = sample(pid).rss_mib;
            r.most_after_first_mib = std::max(r.most_after_first_mib, rss);
            // The floor of each refresh period: what the program holds between its loads.
            const auto period = std::size_t((now - first_moment) / kRefreshPeriod);
            if (floors.size() <= period) floors.resize(period + 1, rss);
            floors[period] = std::min(floors[period], rss);
            next_sample = now + 0.25;
        }
        if (now >= second_moment) {
            r.at_second = sample(pid);
            r.alive = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(fds[0]);
    // The last period is cut short by the end: its floor is not whole.
    if (floors.size() > 1) floors.pop_back();
    if (!floors.empty()) {
        r.idle_first_mib = floors.front();
        r.idle_most_mib = *std::max_element(floors.begin(), floors.end());
        // The whole course, to tell a step from a drift.
        std::fprintf(stderr, "idle floor per %g s period (MiB):", kRefreshPeriod);
        for (double f : floors) std::fprintf(stderr, " %.0f", f);
        std::fprintf(stderr, "\n");
    }
    r.refreshes = completes - 1;
    if (r.refreshes > 0) r.refresh_cpu_secs = (last_complete_cpu - first_complete_cpu) / r.refreshes;
    return r;
}

void BM_AppOnBigCluster(benchmark::State& state) {
    const int pods = int(state.range(0));
    const char* program = std::getenv("KELMO_APP_PROGRAM");
    const std::string kelmo = program && *program ? program : KELMO_APP_PATH;
    kelmo::bench::Folder folder;
    kelmo::test::KubeApiServer api;
    kelmo::bench::add_big_cluster_objects(api, pods);
    kelmo::test::KubeconfigOptions options;
    options.context = "big";
    const std::string kubeconfig = api.write_kubeconfig((folder.path / "kubeconfig").string(), options);
    Run last;
    for (auto _ : state) last = run_app(kelmo, folder, kubeconfig);
    if (!last.alive) state.SkipWithError("the program ended before the second moment");
    if (last.first_rows_secs < 0) state.SkipWithError("no rows were shown");
    state.counters["first_rows_s"] = last.first_rows_secs;
    state.counters["rss_first_mib"] = last.at_first.rss_mib;
    state.counters["rss_second_mib"] = last.at_second.rss_mib;
    state.counters["rss_most_after_first_mib"] = last.most_after_first_mib;
    state.counters["idle_first_mib"] = last.idle_first_mib;
    state.counters["idle_most_mib"] = last.idle_most_mib;
    if (last.idle_first_mib > 0)
        state.counters["idle_growth_pct"] = 100.0 * (last.idle_most_mib / last.idle_first_mib - 1.0);
    state.counters["peak_mib"] = last.at_second.peak_mib;
    state.counters["refresh_cpu_s"] = last.refresh_cpu_secs;
    state.counters["refreshes"] = last.refreshes;
    // The 100,000-pod peak beside the 20,000-pod run's idle size.
    static double idle_20k_mib = 0;
    if (pods == 20000) idle_20k_mib = last.idle_first_mib;
    if (pods == 100000 && idle_20k_mib > 0) state.counters["peak_vs_20k_idle"] = last.at_second.peak_mib / idle_20k_mib;
}
BENCHMARK(BM_AppOnBigCluster)->ArgName("pods")->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
