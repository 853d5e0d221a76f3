// deps: kelmo_app kelmo_ui kelmo_kube kelmo_gui kelmo_core
// The whole window on the demo cluster with many pods: one command palette
// keystroke (entries, filter, dedupe, frame) with 1,000 and with 20,000 pods
// (BM_PaletteKeystroke; budget < 4 ms CPU); one frame of the pods table with
// its toolbar, header, group-by and bulk bar at 20,000 pods of which 2,000
// are ticked, the rows already prepared (BM_TickedPodsFrame; < 4 ms CPU); a
// click on a column header to its painted frame, the 20,000 rows sorted
// again (BM_SortClickToFrame; < 16 ms).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "app/workspace/workspace.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "kube/context_list.h"
#include "kube/demo/demo_snapshot.h"
#include "ui/init_ui.h"
#include "ui/input/kelmo_input.h"

namespace {

using namespace kelmo;
using namespace kelmo::gui;
using kube::ResourceKind;

struct Fixture {
    TestApp app;
    Entity<app::Workspace> ws;
    WindowId window;

    explicit Fixture(std::size_t pods) {
        static const auto dir = std::filesystem::temp_directory_path() / "kelmo-bench-chrome-table";
        std::filesystem::create_directories(dir);
        ::setenv("KELMO_DATA_DIR", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        ui::init_ui(app.app(), true);
        app::WorkspaceDeps deps;
        deps.list_contexts = [] { return std::vector<kube::ContextInfo>{kube::demo_context(true)}; };
        deps.demo_snapshot = kube::demo::demo_snapshot;
        deps.start_load = [](std::string, bool, kube::SnapshotSender, kube::PreviousRows) {};
        auto w = app.open_window({1440, 900}, [&](Window& window, App& a) {
            ws = a.new_entity<app::Workspace>([&](Context<app::Workspace>& cx) {
                return app::Workspace::create(window, cx, app::WorkspaceInit{std::nullopt, std::nullopt, true, deps});
            });
            return AnyView(ws);
        });
        window = w.id();
        update([&](app::Workspace& x, Context<app::Workspace>& cx) {
            x.set_view(cx, ResourceKind::Pods);
            auto& list = x.snapshot.lists[ResourceKind::Pods];
            const auto demo = list;
            list.clear();
            list.reserve(pods);
            for (std::size_t i = 0; i < pods; ++i) {
                auto row = demo[i % demo.size()];
                row.name = fmt::format("{}-{}", row.name, i);
                row.id = fmt::format("uid-{}", i);
                list.push_back(std::move(row));
            }
            ++x.snapshot_counter;
            cx.notify();
        });
        win().set_inspecting(false);
        for (int i = 0; i < 5; ++i) frame();  // rows prepared, text cache warm
    }
    template <class F>
    void update(F f) {
        ws.update(f);
    }
    Window& win() { return *app.app().window(window); }
    void frame() {
        app.run_until_parked();
        win().draw_if_needed();
    }
};

void BM_PaletteKeystroke(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    f.update([&](app::Workspace& x, Context<app::Workspace>& cx) { x.open_palette(f.win(), cx); });
    f.frame();
    bool longer = false;
    for (auto _ : state) {
        // One typed letter and its backspace, alternately.
        longer = !longer;
        f.update([&](app::Workspace& x, Context<app::Workspace>&) {
            x.palette_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) {
                in.set_text(longer ? "api-1" : "api-", icx);
            });
        });
        f.frame();
    }
    // The palette's own entries (views, actions, contexts) beside the typed query.
    std::size_t entries = 0;
    f.update([&](app::Workspace& x, Context<app::Workspace>&) { entries = x.palette_entries().size(); });
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_PaletteKeystroke)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_TickedPodsFrame(benchmark::State& state) {
    Fixture f(20000);
    f.update([&](app::Workspace& x, Context<app::Workspace>& cx) {
        x.set_group_by(cx, kube::GroupBy::of(kube::GroupBy::Tag::Namespace));
        for (std::size_t i = 0; i < 20000; i += 10) x.checked_rows.insert(fmt::format("uid-{}", i));
        cx.notify();
    });
    f.frame();
    for (auto _ : state) {
        f.update([](app::Workspace&, Context<app::Workspace>& cx) { cx.notify(); });
        f.frame();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
}
BENCHMARK(BM_TickedPodsFrame)->Unit(benchmark::kMillisecond);

void BM_SortClickToFrame(benchmark::State& state) {
    Fixture f(20000);
    // Where the Age header sits, from one inspected frame.
    f.win().set_inspecting(true);
    f.win().refresh();
    f.frame();
    TestWindow tw(f.app, f.window);
    const auto header = tw.bounds("col-hdr#2");
    f.win().set_inspecting(false);
    if (!header) {
        state.SkipWithError("no column header");
        return;
    }
    for (auto _ : state) {
        tw.click_at(header->center());
        f.frame();
    }
}
BENCHMARK(BM_SortClickToFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
