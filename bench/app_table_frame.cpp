// deps: kelmo_app kelmo_ui kelmo_kube kelmo_gui kelmo_core
// The resource table: one frame of the pods table with 60 rows in view
// (BM_PodsTableFrame: preparation check, render, layout and paint into the
// scene; budget < 4 ms CPU), and preparing 20,000 pods from scratch (filter,
// sort, group, page: BM_PrepareRows; budget < 5 ms).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/views/table/resource_table_view.h"
#include "app/workspace/table_rows.h"
#include "gui/gui.h"
#include "gui/test_app.h"
#include "kube/catalog/column_sets.h"
#include "kube/demo/demo_snapshot.h"
#include "ui/theme.h"

namespace {

using namespace kelmo;
using namespace kelmo::gui;
using kube::ResourceKind;

// The demo pods copied until there are `n`, each with its own name and key.
app::RowsByKind many_pods(std::size_t n) {
    const auto demo = kube::demo::demo_snapshot();
    const auto& pods = demo.rows(ResourceKind::Pods);
    app::RowsByKind rows;
    auto& out = rows[ResourceKind::Pods];
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto row = pods[i % pods.size()];
        row.name = fmt::format("{}-{}", row.name, i);
        row.id = fmt::format("uid-{}", i);
        out.push_back(std::move(row));
    }
    return rows;
}

struct Fixture {
    TestApp app;
    app::RowsByKind rows = many_pods(500);
    app::TableRowsInputs in;
    app::TableRows table;
    std::uint64_t page = 0;
    app::ResourceTableInput base;
    Entity<app::ResourceTableView> view;
    WindowId window;

    Fixture() {
        ui::set_theme_global(app.app(), ui::build_palette(true));
        in.rows_by_kind = &rows;
        in.view_kind = ResourceKind::Pods;
        base.view_kind = ResourceKind::Pods;
        base.title = "Pods";
        base.table_name = "resources:pods";
        base.load.kind_arrived = true;
        base.columns = app::table_columns(kube::builtin_columns(ResourceKind::Pods), nullptr, {}, false, false, {});
        // 60 rows of 40 px below the title line and the column header.
        auto w = app.open_window({1440, 2512}, [this](Window&, App& a) {
            view = a.new_entity<app::ResourceTableView>(app::ResourceTableView{});
            return AnyView(view);
        });
        window = w.id();
        win().set_inspecting(false);
    }
    Window& win() { return *app.app().window(window); }

    // What the workspace does every frame before the table renders.
    void frame() {
        table.rebuild(in, page);
        app::ResourceTableInput input = base;
        input.entries = table.page_entries();
        input.row_count = table.row_count();
        input.kind_total = rows[ResourceKind::Pods].size();
        view.update([&](app::ResourceTableView& v, Context<app::ResourceTableView>&) { v.set_input(std::move(input)); });
        win().draw();
    }
};

void BM_PodsTableFrame(benchmark::State& state) {
    Fixture f;
    for (int i = 0; i < 5; ++i) f.frame();  // warm the text cache
    // The rows actually in view, from one inspected frame.
    f.win().set_inspecting(true);
    f.frame();
    double in_view = 0;
    for (const auto& node : f.win().frame_nodes())
        if (node.id && node.id->last().name == "tbl-row") ++in_view;
    f.win().set_inspecting(false);
    for (auto _ : state) {
        f.frame();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
    state.counters["rows"] = in_view;
}
BENCHMARK(BM_PodsTableFrame)->Unit(benchmark::kMillisecond);

void BM_PrepareRows(benchmark::State& state) {
    auto rows = many_pods(20000);
    std::uint64_t generation = 0;
    for (auto _ : state) {
        app::TableRows table;
        app::TableRowsInputs in;
        in.rows_by_kind = &rows;
        in.view_kind = ResourceKind::Pods;
        in.snapshot_generation = ++generation;
        in.filter_text = "api";
        in.sort = kube::TableSort::by_column(0, "Restarts");
        in.group_by = kube::GroupBy::of(kube::GroupBy::Tag::Namespace);
        std::uint64_t page = 0;
        table.rebuild(in, page);
        benchmark::DoNotOptimize(table.page_entries()->size());
    }
}
BENCHMARK(BM_PrepareRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
