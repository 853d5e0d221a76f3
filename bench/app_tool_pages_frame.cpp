// deps: kelmo_app kelmo_ui kelmo_kube kelmo_gui kelmo_core kelmo_test_support
// Whole-window frames on a 5,000-pod, 500-deployment, 100-node cluster: the
// checks page and the X-ray page of the deployments with about 60 rows in
// view (BM_ChecksPageFrame, BM_XrayPageFrame; budget < 4 ms CPU each), and the
// overview while a new snapshot lands every second, 60 frames apart, with
// other figures, events and a usage sample each time (BM_OverviewLiveFrame;
// < 4 ms CPU; the landing frames also apart, mean and worst). Every
// iteration is one full redraw; the pages' caches are warm except on the
// frames where a snapshot lands.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/workspace/workspace.h"
#include "big_cluster.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "kube/context_list.h"
#include "kube/demo/demo_snapshot.h"
#include "ui/init_ui.h"

namespace {

using namespace kelmo;
using namespace kelmo::gui;
using kube::ResourceKind;

struct Fixture {
    TestApp app;
    Entity<app::Workspace> ws;
    WindowId window;

    Fixture(ResourceKind view, Size size) {
        static const auto dir = std::filesystem::temp_directory_path() / "kelmo-bench-tool-pages";
        std::filesystem::create_directories(dir);
        ::setenv("KELMO_DATA_DIR", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        const auto& big = bench::big_cluster().snapshot;
        ui::init_ui(app.app(), true);
        app::WorkspaceDeps deps;
        deps.list_contexts = [] { return std::vector<kube::ContextInfo>{kube::demo_context(true)}; };
        deps.demo_snapshot = kube::demo::demo_snapshot;
        deps.start_load = [](std::string, bool, kube::SnapshotSender, kube::PreviousRows) {};
        auto w = app.open_window(size, [&](Window& window, App& a) {
            ws = a.new_entity<app::Workspace>([&](Context<app::Workspace>& cx) {
                return app::Workspace::create(window, cx, app::WorkspaceInit{std::nullopt, std::nullopt, true, deps});
            });
            return AnyView(ws);
        });
        window = w.id();
        ws.update([&](app::Workspace& x, Context<app::Workspace>& cx) {
            x.snapshot = big;
            x.loading = false;
            ++x.snapshot_counter;
            x.set_view(cx, view);
            cx.notify();
        });
        win().set_inspecting(false);
        for (int i = 0; i < 5; ++i) frame();  // caches filled, text cache warm
    }
    Window& win() { return *app.app().window(window); }
    void redraw() {
        ws.update([](app::Workspace&, Context<app::Workspace>& cx) { cx.notify(); });
        frame();
    }
    void frame() {
        app.run_until_parked();
        win().draw_if_needed();
    }
    // Elements with this last id name in one inspected frame.
    double count_in_view(std::string_view name) {
        win().set_inspecting(true);
        redraw();
        double n = 0;
        for (const auto& node : win().frame_nodes())
            if (node.id && node.id->last().name == name) ++n;
        win().set_inspecting(false);
        return n;
    }
};

void steady_frames(benchmark::State& state, Fixture& f, std::string_view row_id) {
    const double rows = f.count_in_view(row_id);
    for (auto _ : state) {
        f.redraw();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    state.counters["rows"] = rows;
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
}

// Rows are 32 px: about 60 of them below the page's header.
constexpr Size kTall{1440, 2240};

void BM_ChecksPageFrame(benchmark::State& state) {
    Fixture f(ResourceKind::Checks, kTall);
    steady_frames(state, f, "finding");
}
BENCHMARK(BM_ChecksPageFrame)->Unit(benchmark::kMillisecond);

void BM_XrayPageFrame(benchmark::State& state) {
    Fixture f(ResourceKind::Xray, kTall);
    steady_frames(state, f, "xray-row");
}
BENCHMARK(BM_XrayPageFrame)->Unit(benchmark::kMillisecond);

// The big snapshot with its figures moved and `events` warning events of
// the demo cluster's kinds, the newest first.
kube::ClusterSnapshot changed_snapshot(int turn) {
    kube::ClusterSnapshot s = bench::big_cluster().snapshot;
    s.summary.pods_running -= static_cast<std::uint64_t>(turn % 7);
    s.summary.warnings = static_cast<std::uint64_t>(turn % 5);
    auto& pods = s.lists[ResourceKind::Pods];
    for (std::size_t i = static_cast<std::size_t>(turn) % 11; i < pods.size(); i += 400) pods[i].status = "CrashLoopBackOff";
    const auto demo = kube::demo::demo_snapshot();
    auto& events = s.lists[ResourceKind::Events];
    for (int i = 0; i < 40; ++i) {
        auto e = demo.rows(ResourceKind::Events)[static_cast<std::size_t>(i) % demo.rows(ResourceKind::Events).size()];
        e.id = fmt::format("evt-{}-{}", turn, i);
        e.created += turn * 60 - i;
        events.push_back(std::move(e));
    }
    return s;
}

double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_OverviewLiveFrame(benchmark::State& state) {
    Fixture f(ResourceKind::Overview, {1440, 900});
    // Two snapshots that take turns, so a landing costs a swap, not a copy.
    kube::ClusterSnapshot next[2] = {changed_snapshot(1), changed_snapshot(2)};
    std::size_t frame = 0, landed = 0;
    double landing_ms = 0, worst_landing_ms = 0;
    for (auto _ : state) {
        if (frame++ % 60 == 0) {
            const double t0 = thread_cpu_ms();
            f.ws.update([&](app::Workspace& x, Context<app::Workspace>& cx) {
                std::swap(x.snapshot, next[landed++ % 2]);
                ++x.snapshot_counter;
                x.record_usage_sample(true);
                cx.notify();
            });
            f.frame();
            const double spent = thread_cpu_ms() - t0;
            landing_ms += spent;
            worst_landing_ms = std::max(worst_landing_ms, spent);
            continue;
        }
        f.redraw();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    state.counters["snapshots"] = static_cast<double>(landed);
    // The frames where a snapshot lands, apart: the mean above hides them.
    state.counters["landing_ms"] = landed ? landing_ms / static_cast<double>(landed) : 0;
    state.counters["worst_landing_ms"] = worst_landing_ms;
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
}
BENCHMARK(BM_OverviewLiveFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace

int main(int argc, char** argv) {
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
