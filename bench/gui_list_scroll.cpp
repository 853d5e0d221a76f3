// deps: kelmo_gui kelmo_core
// Scrolling a 100,000-row uniform_list by one page, one frame each: the
// offset moves a page on the list's scroll handle, then the window renders,
// lays out, prepaints and paints into the scene (BM_UniformListPage).
// BM_VariableListPage does the same with the variable-height list and
// scroll_by. Budget: < 2 ms CPU per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/list.h"
#include "gui/test_app.h"
#include "gui/uniform_list.h"

namespace {

using namespace kelmo::gui;

constexpr std::size_t kRows = 100000;
constexpr Size kWindow{1440, 900};

// Shared by both lists so that their figures can be compared. At 40 px a row, a 900 px page shows
// 22.5 rows. The index in the name gives each row its own text.
AnyElement row(std::size_t i) {
    return div()
        .id(ElementId("row", static_cast<std::int64_t>(i)))
        .flex_row()
        .items_center()
        .h(px(40))
        .p_x(px(12))
        .gap(px(8))
        .border_b(1)
        .border_color(hsla(0, 0, 1, 0.06f))
        .child(div().w(px(260)).min_w(px(0)).truncate().child("web-frontend-7d9f8b6c5-" + std::to_string(i)))
        .child(div().flex_1().min_w(px(0)).truncate().child("production"))
        .child(div().w(px(80)).child(std::to_string(i % 7) + "d"));
}

struct Uniform {
    // The benchmark takes a copy of this handle and scrolls the list through it, so the copies
    // have to refer to the same scroll state.
    ScrollHandle handle;
    AnyElement render(Window&, Context<Uniform>&) {
        return div()
            .size_full()
            .bg(rgb(0x1c1c1e))
            .text_color(white())
            .text_size(px(13))
            .child(uniform_list("rows", kRows,
                                [](std::size_t b, std::size_t e, Window&, App&) {
                                    // Builds just the half-open range [b, e) the list asks for,
                                    // not all 100,000 rows.
                                    std::vector<AnyElement> rows;
                                    for (auto i = b; i < e; ++i) rows.push_back(row(i));
                                    return rows;
                                })
                       .size_full()
                       .track_scroll(handle));
    }
};

struct Variable {
    ListState state{kRows, ListAlignment::Top, 0};
    // Here the list asks for its rows one by one instead of as a range.
    AnyElement render(Window&, Context<Variable>&) {
        return div()
            .size_full()
            .bg(rgb(0x1c1c1e))
            .text_color(white())
            .text_size(px(13))
            .child(list("rows", state, [](std::size_t i, Window&, App&) { return row(i); }).size_full());
    }
};

template <class V>
struct Fixture {
    TestApp app;
    Entity<V> view;
    WindowId window;
    Fixture() {
        // The view has to exist before open_window, whose callback wraps it.
        view = app.app().template new_entity<V>(V{});
        auto w = app.open_window(kWindow, [this](Window&, App&) { return AnyView(view); });
        window = w.id();
        app.app().window(window)->set_inspecting(false);
    }
    // Looks the window up by id on each call, and needs it to be still open.
    Window& win() { return *app.app().window(window); }
};

void BM_UniformListPage(benchmark::State& state) {
    Fixture<Uniform> f;
    ScrollHandle handle = f.view.read().handle;
    // Warm-up frames fill caches and also lay the list out before max_offset is read below.
    for (int i = 0; i < 5; ++i) f.win().draw();
    float y = 0;
    for (auto _ : state) {
        y += kWindow.height;
        // With 40 px rows the largest offset is 4,000,000 - 900 = 3,999,100, so the scroll wraps
        // to the top after 4,443 pages. A float still holds such whole numbers exactly.
        if (y > handle.max_offset().y) y = 0;
        handle.set_offset({0, y});
        f.win().draw();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
}
BENCHMARK(BM_UniformListPage)->Unit(benchmark::kMillisecond);

void BM_VariableListPage(benchmark::State& state) {
    Fixture<Variable> f;
    // Also a copy that must share its state with the one in the view.
    ListState list_state = f.view.read().state;
    for (int i = 0; i < 5; ++i) f.win().draw();
    for (auto _ : state) {
        // Starts over while at least 100 rows, more than four pages, remain, so that no measured
        // step is cut short by the end of the list.
        if (list_state.logical_scroll_top().item + 100 > kRows) list_state.scroll_to({0, 0});
        list_state.scroll_by(kWindow.height);
        f.win().draw();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
}
BENCHMARK(BM_VariableListPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The Qt application must exist before any fixture opens a window, so this program has its own
    // main instead of the library's macro.
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
