// deps: kelmo_app kelmo_ui kelmo_kube kelmo_gui kelmo_core
// The inspector: one frame (render, layout, paint) of a demo pod's Overview
// (BM_InspectorOverview), of the YAML tab of a 5,000-line object
// (BM_InspectorYaml) and of the Events tab over 5,000 events
// (BM_InspectorEvents, 100 of them about the pod); budget < 4 ms CPU each.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

#include "app/views/inspector/inspector_view.h"
#include "app/workspace/workspace.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "kube/context_list.h"
#include "kube/demo/demo_snapshot.h"
#include "ui/init_ui.h"

namespace {

using namespace kelmo;
using namespace kelmo::gui;
using kube::ResourceKind;

// Draws only the inspector of the workspace's selection.
struct InspectorOnly {
    // Shared handle to the workspace; the Fixture reaches the same entity through this field to
    // prepare rows, selection and tab.
    Entity<app::Workspace> ws;
    AnyElement render(Window& window, Context<InspectorOnly>&) {
        return ws.update([&](app::Workspace& w, Context<app::Workspace>& cx) -> AnyElement {
            const auto* row = w.selected_resource();
            // With no selection the frame is an empty div, so a benchmark only measures the
            // inspector once the Fixture has selected a row.
            if (!row) return div();
            return div().w(px(520)).h(px(860)).child(app::render_inspector(w, *row, window, cx));
        });
    }
};

// Opens a window whose root view is InspectorOnly, so the rest of the workspace's interface stays
// out of the measured frame. All set-up happens in the constructor, before the timed loop starts.
struct Fixture {
    TestApp app;
    Entity<InspectorOnly> root;
    WindowId window;

    // `prepare` runs after the view is set to Pods and before a row is selected, so it can change
    // the snapshot and still find the visible pods. It must leave at least one pod visible,
    // because the first one is selected without a check.
    explicit Fixture(const std::function<void(app::Workspace&)>& prepare, app::InspectorTab tab) {
        static const auto dir = std::filesystem::temp_directory_path() / "kelmo-bench-inspector";
        // The folder and both variables are in place before init_ui and the workspace are created,
        // so that start-up sees the temporary folder as its home.
        std::filesystem::create_directories(dir);
        ::setenv("KELMO_DATA_DIR", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        ui::init_ui(app.app(), true);
        app::WorkspaceDeps deps;
        deps.list_contexts = [] { return std::vector<kube::ContextInfo>{kube::demo_context(true)}; };
        deps.demo_snapshot = kube::demo::demo_snapshot;
        // Loading does nothing, so no later load replaces the rows that `prepare` has edited.
        deps.start_load = [](std::string, bool, kube::SnapshotSender, kube::PreviousRows) {};
        auto w = app.open_window({560, 900}, [&](Window& window, App& a) {
            auto ws = a.new_entity<app::Workspace>([&](Context<app::Workspace>& cx) {
                return app::Workspace::create(window, cx, app::WorkspaceInit{std::nullopt, std::nullopt, true, deps});
            });
            root = a.new_entity<InspectorOnly>(InspectorOnly{ws});
            return AnyView(root);
        });
        window = w.id();
        root.read().ws.update([&](app::Workspace& x, Context<app::Workspace>& cx) {
            x.set_view(cx, ResourceKind::Pods);
            prepare(x);
            x.select_resource(cx, x.visible_rows().front()->id);
            x.inspector_tab = tab;
        });
        for (int i = 0; i < 5; ++i) frame();  // warm the text cache and the kept YAML
    }
    Window& win() { return *app.app().window(window); }
    void frame() {
        // Nothing changes between two iterations, so a redraw is requested explicitly before
        // drawing.
        win().refresh();
        win().draw();
    }
};

// The library may call a benchmark function several times to settle its iteration count; each call
// builds a new Fixture, and only this loop is timed.
void run(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        f.frame();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
}

void BM_InspectorOverview(benchmark::State& state) {
    Fixture f([](app::Workspace&) {}, app::kTabOverview);
    run(state, f);
}
BENCHMARK(BM_InspectorOverview)->Unit(benchmark::kMillisecond);

void BM_InspectorYaml(benchmark::State& state) {
    Fixture f(
        [](app::Workspace& w) {
            auto& pods = w.snapshot.lists[ResourceKind::Pods];
            nlohmann::ordered_json data = nlohmann::ordered_json::object();
            for (int i = 0; i < 5000; ++i) data[fmt::format("key-{:05}", i)] = fmt::format("value number {}", i);
            // Every pod gets the same data since the selection comes later: whichever pod ends up
            // first carries all the keys, such as key-00042 with "value number 42".
            for (auto& p : pods) p.object.edit()["data"] = data;
        },
        app::kTabYaml);
    run(state, f);
}
BENCHMARK(BM_InspectorYaml)->Unit(benchmark::kMillisecond);

void BM_InspectorEvents(benchmark::State& state) {
    Fixture f(
        [](app::Workspace& w) {
            auto& events = w.snapshot.lists[ResourceKind::Events];
            const auto& pods = w.snapshot.rows(ResourceKind::Pods);
            // The Fixture later selects this same front row, as only events change here. Other
            // events get the suffix "-other", so their names differ from the target even when the
            // modulo lands on its pod.
            const std::string target = w.visible_rows().front()->name;
            events.clear();
            for (int i = 0; i < 5000; ++i) {
                kube::ResourceRow e;
                e.kind = ResourceKind::Events;
                // One event in fifty concerns the inspected pod: 100 cards.
                const std::string name =
                    i % 50 == 0 ? target : pods[static_cast<std::size_t>(i) % pods.size()].name + "-other";
                e.id = fmt::format("ev-{}", i);
                e.name = "Pulled \u00b7 pod/" + name;
                // The cells repeat the name, status and age set on the row itself; keep them in
                // step.
                e.cells = {"Pulled", "pod/" + name, "1", "Normal", "2m"};
                e.message = "Successfully pulled image for " + name;
                e.status = "Normal";
                e.age = "2m";
                events.push_back(std::move(e));
            }
        },
        app::kTabEvents);
    run(state, f);
}
BENCHMARK(BM_InspectorEvents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The Qt application must exist before any Fixture opens a window, hence a hand-written main.
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
