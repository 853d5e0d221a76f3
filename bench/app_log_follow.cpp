// deps: kelmo_app kelmo_kube kelmo_platform kelmo_core kelmo_test_support
// 1,000,000 lines followed from the test API server into the logs panel's
// view with a regex search on: lines per second end to end, CPU time of the
// UI side per batch (at most 25,000 events every 60 ms, as the panel takes
// them) and its wall time, resident memory once the 200,000-line buffer is full; and
// `kubectl logs -f --timestamps` of the same stream in the same run. The
// server runs in a child process, so the memory is this side's alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/records/log_feed.h"
#include "app/records/log_view.h"
#include "core/task.h"
#include "core/try_recv.h"
#include "kube/kube_client.h"
#include "kube/logs/log_stream.h"
#include "platform/process.h"
#include "support/kube_api_server.h"

namespace {

using namespace std::chrono;
constexpr std::size_t kLines = 1'000'000;

// Builds the server's pod and its 1,000,000 lines.
void fill_server(kelmo::test::KubeApiServer& api) {
    api.load(R"(
apiVersion: v1
kind: Pod
metadata: {name: web-0, namespace: shop}
spec: {containers: [{name: app}]}
status:
  phase: Running
  containerStatuses: [{name: app, ready: true, restartCount: 0, state: {running: {startedAt: "2026-01-01T00:00:00Z"}}}]
)");
    const auto start = kelmo::core::UtcTime(sys_days{year{2026} / 1 / 1}.time_since_epoch());
    std::string chunk;
    for (std::size_t i = 0; i < kLines; ++i) {
        const char* level = i % 97 == 0 ? "ERROR" : i % 13 == 0 ? "WARN" : "INFO";
        chunk += std::string(level) + " request " + std::to_string(i) + " GET /api/orders/" +
                 std::to_string(i % 5000) + " status=" + (i % 97 == 0 ? "500" : "200") + " took=" +
                 std::to_string(i % 300) + "ms\n";
        if ((i + 1) % 10000 == 0) {
            api.append_log("shop", "web-0", "app", chunk, start + milliseconds(i));
            chunk.clear();
        }
    }
    api.finish_log("shop", "web-0", "app");
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto n = ::write(fd, data.data(), data.size());
        if (n <= 0) return false;
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// The child: serves until the parent's end of `alive` closes.
[[noreturn]] void serve_in_child(int info, int alive) {
    {
        kelmo::test::KubeApiServer api;
        fill_server(api);
        const auto dir = std::filesystem::temp_directory_path() / ("kelmo-bench-logs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const auto kubeconfig = api.write_kubeconfig((dir / "config").string());
        std::string message = api.url();
        for (const auto& part : {api.ca_pem(), api.token(), kubeconfig}) message += std::string(1, '\0') + part;
        write_all(info, message);
        ::close(info);
        char c;
        while (::read(alive, &c, 1) > 0) {
        }
        std::filesystem::remove_all(dir);
    }
    ::_exit(0);
}

// The test API server runs in a child process, forked before this process
// starts any thread, so the resident memory read here is the view's and
// the stream's alone.
struct Stream {
    std::shared_ptr<kelmo::kube::KubeClient> client;
    std::string kubeconfig;
    int alive = -1;

    Stream() {
        int info[2], keep[2];
        if (::pipe(info) != 0 || ::pipe(keep) != 0) std::abort();
        const pid_t pid = ::fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            ::close(info[0]);
            ::close(keep[1]);
            serve_in_child(info[1], keep[0]);
        }
        ::close(info[1]);
        ::close(keep[0]);
        alive = keep[1];
        std::string message;
        char buf[4096];
        for (ssize_t n; (n = ::read(info[0], buf, sizeof buf)) > 0;) message.append(buf, std::size_t(n));
        ::close(info[0]);
        std::vector<std::string> parts;
        for (std::size_t at = 0;;) {
            const auto nul = message.find('\0', at);
            parts.push_back(message.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
            if (nul == std::string::npos) break;
            at = nul + 1;
        }
        if (parts.size() != 4) std::abort();
        kelmo::kube::ResolvedContext c;
        c.context = "bench";
        c.server = parts[0];
        c.ca_pem = parts[1];
        c.token = parts[2];
        kubeconfig = parts[3];
        client = *kelmo::kube::KubeClient::create(std::move(c), kelmo::kube::kOrdinaryLimits);
    }
};

Stream& stream() {
    static Stream s;
    return s;
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double resident_mb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024;
        }
        std::getline(in, key);
    }
    return 0;
}

void BM_FollowIntoView(benchmark::State& state) {
    auto& s = stream();
    double worst_batch_ms = 0, batch_ms_total = 0, batch_wall_ms_total = 0, batch_lines_total = 0, rss_full = 0,
           first_line_ms = 0;
    const double rss_start = resident_mb();
    std::size_t batches = 0, lines = 0;
    for (auto _ : state) {
        kelmo::app::LogView view;
        view.regex = true;
        view.apply_filter(R"(status=5\d\d|ERROR)");
        kelmo::kube::LogRequest request;
        request.context = "bench";
        request.target.ns = "shop";
        request.target.name = "web-0";
        request.follow = true;
        auto rx = kelmo::kube::start_log_stream(s.client, request);
        lines = 0;
        const auto opened_at = steady_clock::now();
        bool closed = false;
        // A followed request also watches for new pods, so it never closes by
        // itself: it is done once every line is in.
        while (!closed && lines < kLines) {
            std::this_thread::sleep_for(kelmo::app::kLogFeedInterval);
            std::vector<kelmo::kube::LogLine> batch;
            std::size_t taken = 0;
            const double t0 = thread_cpu_ms();
            const auto wall0 = steady_clock::now();
            while (taken < kelmo::app::kLogFeedBatch) {
                auto next = rx.try_recv();
                if (next.is_empty()) break;
                if (next.is_closed()) {
                    closed = true;
                    break;
                }
                ++taken;
                if (auto* line = std::get_if<kelmo::kube::LogEvent::Line>(&next->value)) batch.push_back(std::move(line->line));
            }
            if (lines == 0 && !batch.empty())
                first_line_ms = duration<double, std::milli>(steady_clock::now() - opened_at).count();
            lines += batch.size();
            view.append(std::move(batch));
            const double spent = thread_cpu_ms() - t0;
            const double wall = duration<double, std::milli>(steady_clock::now() - wall0).count();
            if (taken > 0) {
                worst_batch_ms = std::max(worst_batch_ms, spent);
                batch_ms_total += spent;
                batch_wall_ms_total += wall;
                batch_lines_total += double(taken);
                ++batches;
            }
            if (rss_full == 0 && view.lines.size() >= kelmo::app::LogView::kMaxLines) rss_full = resident_mb();
        }
        benchmark::DoNotOptimize(view.match_count);
    }
    state.counters["lines"] = double(lines);
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.counters["batch_ms_worst"] = worst_batch_ms;
    state.counters["batch_ms_mean"] = batches ? batch_ms_total / double(batches) : 0;
    // The UI thread's wall time per batch too: part of the search runs on helper threads meanwhile.
    state.counters["batch_wall_ms_mean"] = batches ? batch_wall_ms_total / double(batches) : 0;
    state.counters["batch_lines_mean"] = batches ? batch_lines_total / double(batches) : 0;
    state.counters["first_line_ms"] = first_line_ms;
    state.counters["rss_mb_full"] = rss_full;
    state.counters["rss_mb_start"] = rss_start;
}
BENCHMARK(BM_FollowIntoView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_KubectlLogsFollow(benchmark::State& state) {
    auto& s = stream();
    kelmo::platform::ProcessSpec spec;
    spec.argv = {"kubectl", "--kubeconfig", s.kubeconfig, "-n", "shop", "logs", "-f", "--timestamps", "web-0", "-c", "app"};
    spec.pipe_stdin = false;
    std::size_t lines = 0;
    for (auto _ : state) {
        auto ran = kelmo::platform::run_process(spec, {}, minutes(5));
        if (!ran) {
            state.SkipWithError(("kubectl is absent, its half is skipped: " + ran.error().chain()).c_str());
            return;
        }
        if (!ran->status.success()) {
            state.SkipWithError(("kubectl failed: " + ran->err.substr(0, 300)).c_str());
            return;
        }
        lines = std::size_t(std::count(ran->out.begin(), ran->out.end(), '\n'));
    }
    state.counters["lines"] = double(lines);
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KubectlLogsFollow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
