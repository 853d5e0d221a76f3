// deps: kelmo_app kelmo_ui kelmo_kube kelmo_gui kelmo_core kelmo_test_support
// Scrolling the pods table while a refresh runs: the workspace in a headless
// 1440x900 window, loading through the program's own loader from the test
// API server, which serves a generated cluster of 20,000 pods (with a
// deployment, service, config map and secret per ten pods, one node per 200
// pods and 40 namespaces). Once the first rows are in, the table scrolls one
// viewport per frame (turning round at either end) while the workspace's own
// refresh timer (every 2 s) reloads the snapshot, until a refresh has landed
// and 30 frames more. A frame is what the UI thread does between two
// presents: due timers and their work (a landing refresh applies its
// snapshot here), the wheel event, preparing the table's rows, and the
// window's render, layout, prepaint and paint. Frames are paced at 16 ms and
// the virtual clock follows real time, so the load runs on the runtime for
// as long as it really takes.
// Counters: frames, p50, p99 and max frame ms, frames over 16 ms, results
// applied during the measured frames (none fails the run, as does a table
// that did not scroll), the UI thread's CPU time (max_cpu_ms, over_16ms_cpu:
// a frame far above its CPU time waited for a core), the worst frame's steps
// and the largest of each step. After the run, on the shown snapshot: the
// preparation's filter and sort (prep_order_ms), a whole preparation after a
// new snapshot (prep_whole_ms), the page alone (prep_page_ms) and freeing a
// copy of the pods' rows on the UI thread (free_pods_ms). The frames that
// applied a result and those over 16 ms are listed on stderr, step by step.
// Goal: no frame over 16 ms.
// Arg: the table's page size (100, the default, and 500, the largest chip).
// KELMO_SCROLL_REFRESH_PODS sets the number of pods (20,000).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "app/workspace/workspace.h"
#include "bench_folder.h"
#include "big_cluster_objects.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "kube/filter/resource_filter.h"
#include "kube/filter/row_order.h"
#include "kube/resource_kind.h"
#include "support/kube_api_server.h"
#include "ui/init_ui.h"

namespace {

using namespace kelmo;
using namespace kelmo::gui;
using kube::ResourceKind;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kBudgetMs = 16.0;
constexpr int kFramesAfterLanding = 30;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// CPU time of the calling thread: a frame whose wall time is far above it
// waited for a core (other programs on the machine), not for our work.
double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
// Page faults, and switches away from the thread: waits (a lock, a sleep)
// and preemptions.
struct ThreadCounts {
    long faults = 0, waits = 0, preempted = 0;
};
ThreadCounts thread_counts() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return {u.ru_minflt + u.ru_majflt, u.ru_nvcsw, u.ru_nivcsw};
}

int pod_count() {
    const char* set = std::getenv("KELMO_SCROLL_REFRESH_PODS");
    const int n = set && *set ? std::atoi(set) : 0;
    return n > 0 ? n : 20000;
}

// One server and one kubeconfig for every run: the program's client cache is
// process-wide and keyed by the context's name.
struct Cluster {
    bench::Folder folder;
    test::KubeApiServer api;
    int pods = pod_count();
    Cluster() {
        bench::add_big_cluster_objects(api, pods);
        test::KubeconfigOptions options;
        options.context = "big";
        ::setenv("KUBECONFIG", api.write_kubeconfig((folder.path / "kubeconfig").string(), options).c_str(), 1);
        ::setenv("HOME", folder.path.c_str(), 1);
    }
};
Cluster& cluster() {
    static Cluster c;
    return c;
}

// What one frame cost, step by step (ms of wall time).
struct Frame {
    double timers = 0;   // due timers and the work they post (a landing snapshot applied)
    double apply = 0;    // of which the closure that applied a snapshot
    double largest_closure = 0;
    double wheel = 0;    // the wheel event's dispatch
    double prepare = 0;  // the table's rows brought up to date
    double draw = 0;     // render, layout, prepaint, paint and the effects after the frame
    double total = 0;
    double cpu = 0;          // the UI thread's CPU time over the frame
    long faults = 0;         // its page faults (minor and major)
    long waits = 0, preempted = 0;
    bool applied = false;    // a snapshot result was applied in this frame
    bool moved = false;      // the list's offset changed
    bool in_flight = false;  // a load was running at the frame's end
    double began_s = 0;      // the frame's start on the monotonic clock
};

struct Fixture {
    bench::Folder data;
    TestApp app;
    Entity<app::Workspace> ws;
    WindowId window;
    float direction = -1;  // negative: towards the bottom
    Clock::time_point last_frame = Clock::now();

    explicit Fixture(std::uint64_t page_size) {
        ::setenv("KELMO_DATA_DIR", data.path.c_str(), 1);
        // The refresh timer fires every 2 s; the page size as the settings give it.
        std::ofstream(data.path / "app-prefs.json")
            << fmt::format(R"({{"settings":{{"refresh_secs":2,"page_size":{}}}}})", page_size);
        ui::init_ui(app.app(), true);
        app::WorkspaceDeps deps = app::default_workspace_deps();
        deps.onboarding_done = nullptr;  // no first-start tour over the table
        auto w = app.open_window({1440, 900}, [&](Window& win, App& a) {
            ws = a.new_entity<app::Workspace>([&](Context<app::Workspace>& cx) {
                return app::Workspace::create(win, cx, app::WorkspaceInit{std::nullopt, std::nullopt, true, deps});
            });
            return AnyView(ws);
        });
        window = w.id();
        ws.update([&](app::Workspace& x, Context<app::Workspace>& cx) {
            x.set_view(cx, ResourceKind::Pods);
            x.start(win(), cx);
        });
        win().set_inspecting(false);
        app.run_until_parked();
    }
    Window& win() { return *app.app().window(window); }
    const app::Workspace& read() { return ws.read(); }

    // The harness's clock and the runtime until `done`, `limit` of real time at most.
    bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (done()) return true;
            app.run_until(done, milliseconds(20));
            app.advance(milliseconds(40));
        }
        return done();
    }

    // One frame, paced at 16 ms; the virtual clock moves by the real time
    // since the previous frame began.
    Frame frame() {
        auto& clock = app.clock();
        const auto start = Clock::now();
        const auto since = std::chrono::duration<double, std::milli>(start - last_frame).count();
        const auto step = std::max<long>(1, std::lround(since));
        last_frame = start;
        Frame f;
        f.began_s = std::chrono::duration<double>(start.time_since_epoch()).count();
        const auto counter = read().snapshot_counter;
        const double cpu_start = thread_cpu_ms();
        const ThreadCounts counts_start = thread_counts();

        // One closure at a time (posted work, then each due timer with what
        // it posts), so that the one applying a snapshot is timed alone.
        auto t = Clock::now();
        const auto target = clock.now() + milliseconds(step);
        auto run_one = [&](auto&& run) {
            const auto before = read().snapshot_counter;
            const auto at = Clock::now();
            run();
            const double took = ms_since(at);
            if (read().snapshot_counter != before) f.apply += took;
            f.largest_closure = std::max(f.largest_closure, took);
        };
        for (bool more = true; more;) {
            while (clock.has_ready()) run_one([&] { clock.run_one(); });
            run_one([&] { more = clock.fire_next(target); });
        }
        clock.set_now(target);
        if (win().take_animation_pending()) win().refresh();
        f.timers = ms_since(t);
        f.applied = read().snapshot_counter != counter;

        t = Clock::now();
        const auto& scroll = read().table_scroll;
        const Bounds list = scroll.bounds();
        const float offset = scroll.offset().y, max = scroll.max_offset().y;
        if (direction < 0 && offset >= max - 1) direction = 1;
        else if (direction > 0 && offset <= 1) direction = -1;
        (void)win().dispatch_mouse(ScrollWheelEvent{list.center(), {0, direction * list.size.height}, true, {}});
        clock.run_until_parked();
        f.wheel = ms_since(t);

        t = Clock::now();
        ws.update([](app::Workspace& x, Context<app::Workspace>&) { x.rebuild_table_rows(); });
        f.prepare = ms_since(t);

        t = Clock::now();
        app.app().update([&](App&) { win().draw(); });
        clock.run_until_parked();
        f.draw = ms_since(t);
        f.moved = read().table_scroll.offset().y != offset;

        f.total = ms_since(start);
        f.cpu = thread_cpu_ms() - cpu_start;
        const ThreadCounts counts = thread_counts();
        f.faults = counts.faults - counts_start.faults;
        f.waits = counts.waits - counts_start.waits;
        f.preempted = counts.preempted - counts_start.preempted;
        f.in_flight = read().refresh_in_flight;
        std::this_thread::sleep_until(start + milliseconds(16));
        return f;
    }
};

// The table's preparation taken apart on the shown snapshot, as the workspace
// asks for it (its sort, no filter, no grouping), the fastest of five runs:
// the filter and sort order alone, a whole preparation after a new snapshot,
// and the page alone (entries kept, each page row copied).
struct PrepareParts {
    double order = 0, full = 0, page = 0;
    double free_pods = 0;  // destroying a copy of the shown pods' rows on this thread
};

PrepareParts prepare_parts(const app::Workspace& w) {
    auto fastest = [](auto run) {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto t = Clock::now();
            run();
            best = std::min(best, ms_since(t));
        }
        return best;
    };
    const auto& rows = w.snapshot.rows(ResourceKind::Pods);
    PrepareParts p;
    p.order = fastest([&] {
        const auto filter = kube::ResourceFilter::parse(w.filter_text);
        benchmark::DoNotOptimize(
            kube::visible_row_order(rows, filter, w.namespace_selection, w.sort, w.sort_ascending).size());
    });
    app::TableRowsInputs in;
    in.rows_by_kind = &w.snapshot.lists;
    in.view_kind = ResourceKind::Pods;
    in.namespace_scope = w.namespace_selection;
    in.filter_text = w.filter_text;
    in.sort = w.sort;
    in.ascending = w.sort_ascending;
    in.group_by = w.group_by;
    in.page_size = w.page_size;
    app::TableRows table;
    std::uint64_t generation = 0;
    p.full = fastest([&] {
        in.snapshot_generation = ++generation;
        std::uint64_t page = 0;
        table.rebuild(in, page);
    });
    std::uint64_t flip = 0;
    p.page = fastest([&] {
        std::uint64_t page = ++flip % 2;
        table.rebuild(in, page);
    });
    {
        auto copy = std::make_unique<std::vector<kube::ResourceRow>>(rows);
        const auto t = Clock::now();
        copy.reset();
        p.free_pods = ms_since(t);
    }
    return p;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void BM_ScrollWhileRefreshing(benchmark::State& state) {
    const auto page_size = static_cast<std::uint64_t>(state.range(0));
    Cluster& c = cluster();
    std::vector<Frame> frames;
    bool landed = false, first_rows = false;
    double refresh_ms = 0;
    PrepareParts parts;
    for (auto _ : state) {
        Fixture f(page_size);
        const auto pods = static_cast<std::size_t>(c.pods);
        first_rows = f.pump_until(
            [&] { return !f.read().refresh_in_flight && f.read().snapshot.rows(ResourceKind::Pods).size() == pods; },
            std::chrono::seconds(120));
        if (!first_rows) break;
        for (int i = 0; i < 10; ++i) (void)f.frame();  // text cache warm, the list's bounds known
        // Until a refresh has started, landed and ended, and 30 frames more.
        bool started = false;
        int after = -1;
        std::uint64_t generation = 0;
        Clock::time_point began{};
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (after < kFramesAfterLanding && Clock::now() < deadline) {
            frames.push_back(f.frame());
            const bool in_flight = f.read().refresh_in_flight;
            if (!started && in_flight) {
                started = true;
                generation = f.read().snapshot_generation;
                began = Clock::now();
            }
            landed = landed || (started && frames.back().applied);
            // It ended, or the timer started the next one in the same frame.
            const bool ended = !in_flight || f.read().snapshot_generation != generation;
            if (after < 0 && started && landed && ended) {
                after = 0;
                refresh_ms = ms_since(began);
            } else if (after >= 0) {
                ++after;
            }
        }
        if (landed) parts = prepare_parts(f.read());
        // A load outlives the workspace (nothing cancels it): the timer stops
        // and the one running ends before the server and the process go.
        f.ws.update([](app::Workspace& x, Context<app::Workspace>&) { x.settings.refresh_secs = 0; });
        (void)f.pump_until([&] { return !f.read().refresh_in_flight; }, std::chrono::seconds(60));
    }
    if (!first_rows) return state.SkipWithError("the first load did not bring every pod");
    if (!landed) return state.SkipWithError("no refresh result was applied during the measured frames");
    if (std::none_of(frames.begin(), frames.end(), [](const Frame& f) { return f.moved; }))
        return state.SkipWithError("the pods table did not scroll");

    std::vector<double> totals;
    Frame worst, largest;
    std::size_t over = 0, over_cpu = 0, applied = 0;
    double max_cpu = 0;
    for (const auto& f : frames) {
        totals.push_back(f.total);
        if (f.total > kBudgetMs) ++over;
        if (f.cpu > kBudgetMs) ++over_cpu;
        max_cpu = std::max(max_cpu, f.cpu);
        if (f.applied) ++applied;
        if (f.total > worst.total) worst = f;
        largest.timers = std::max(largest.timers, f.timers);
        largest.wheel = std::max(largest.wheel, f.wheel);
        largest.prepare = std::max(largest.prepare, f.prepare);
        largest.draw = std::max(largest.draw, f.draw);
    }
    // The frames that applied a result, one line each, and the slow ones.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        if (!f.applied && f.total <= kBudgetMs) continue;
        std::fprintf(stderr,
                     "page %llu frame %3zu: %6.2f ms (cpu %6.2f, %ld faults, %ld waits, %ld preempted) = "
                     "timers %6.2f (apply %6.2f, largest %6.2f) + wheel %5.2f + prepare %6.2f + draw %6.2f%s%s "
                     "at %.3f s\n",
                     static_cast<unsigned long long>(page_size), i, f.total, f.cpu, f.faults, f.waits, f.preempted,
                     f.timers, f.apply, f.largest_closure, f.wheel, f.prepare, f.draw,
                     f.in_flight ? " [loading]" : "", f.applied ? " (result applied)" : "", f.began_s);
    }
    std::fprintf(stderr,
                 "page %llu preparation of %d pods: order %.2f ms, whole %.2f ms, page alone %.2f ms; "
                 "freeing the pods' rows %.2f ms\n",
                 static_cast<unsigned long long>(page_size), c.pods, parts.order, parts.full, parts.page,
                 parts.free_pods);
    state.counters["frames"] = double(frames.size());
    state.counters["p50_ms"] = percentile(totals, 0.50);
    state.counters["p99_ms"] = percentile(totals, 0.99);
    state.counters["max_ms"] = worst.total;
    state.counters["over_16ms"] = double(over);
    state.counters["over_16ms_cpu"] = double(over_cpu);
    state.counters["max_cpu_ms"] = max_cpu;
    state.counters["prep_order_ms"] = parts.order;
    state.counters["prep_whole_ms"] = parts.full;
    state.counters["prep_page_ms"] = parts.page;
    state.counters["free_pods_ms"] = parts.free_pods;
    state.counters["applied"] = double(applied);
    state.counters["refresh_ms"] = refresh_ms;
    state.counters["worst_timers_ms"] = worst.timers;
    state.counters["worst_prepare_ms"] = worst.prepare;
    state.counters["worst_draw_ms"] = worst.draw;
    state.counters["max_timers_ms"] = largest.timers;
    state.counters["max_wheel_ms"] = largest.wheel;
    state.counters["max_prepare_ms"] = largest.prepare;
    state.counters["max_draw_ms"] = largest.draw;
}
BENCHMARK(BM_ScrollWhileRefreshing)->ArgName("page")->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond);

// The run fails when a benchmark reported an error (no refresh landed).
class FailOnError : public benchmark::ConsoleReporter {
public:
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) failed = failed || r.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    FailOnError reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.failed ? 1 : 0;
}
