// deps: kelmo_gui kelmo_core
// One frame of a resource table: 60 rows x 8 columns of styled text and
// status pills at 1440x900, rendered, laid out and painted into the scene
// (BM_TableFrame), and the same plus rasterising the scene into an image
// (BM_TableFrameRaster). Budget: < 4 ms CPU per frame after warm-up.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/scene_painter.h"
#include "gui/test_app.h"

namespace {

using namespace kelmo::gui;

// The status is kept apart from the cells because it is drawn as a pill; the third cell is an
// empty placeholder that keeps the column positions.
struct Row {
    std::vector<std::string> cells;
    std::string status;
};

struct Table {
    std::vector<Row> rows;
    int frame = 0;

    // Builds the whole element tree anew from rows on each call, so the cost grows with the number
    // of rows and cells. Nothing here skips rows that fall outside the window.
    AnyElement render(Window&, Context<Table>&) {
        ++frame;
        // The 60 rows of 30 px need 1800 px, while 868 px remain below the 32 px header. The zero
        // minimum height lets the body stay at that size, and the overflow is clipped.
        auto body = div().id("rows").flex_col().flex_1().min_h(px(0)).overflow_hidden();
        int index = 0;
        for (const Row& row : rows) {
            // Rows refuse to shrink, since the body would otherwise squeeze them to fit. The index
            // gives each one a distinct id and tints the odd rows.
            auto r = div()
                         .id(ElementId("row", index))
                         .flex_row()
                         .items_center()
                         .h(px(30))
                         .flex_shrink_0()
                         .p_x(px(12))
                         .gap(px(8))
                         .border_b(1)
                         .border_color(hsla(0, 0, 1, 0.06f))
                         .when(index % 2 == 1, [](Div d) { return std::move(d).bg(hsla(0, 0, 1, 0.02f)); });
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
                // Without the zero minimum, long text could hold the cell wider than its share and
                // truncation would not take effect.
                auto cell = div().min_w(px(0)).truncate();
                // The name column is 260 px and the other seven share the rest equally: 1440 less
                // 24 of padding, 56 of gaps and 260 leaves 1100, about 157 px each.
                if (c == 0)
                    cell.w(px(260)).font_weight(500).text_color(hsla(0, 0, 0.95f, 1));
                else
                    cell.flex_1().text_color(hsla(0, 0, 0.7f, 1));
                // Must stay in step with the position of the empty cell in make_table.
                if (c == 2) {
                    // A status pill.
                    cell.child(div()
                                   .flex_row()
                                   .items_center()
                                   .gap(px(4))
                                   .p_x(px(8))
                                   .h(px(18))
                                   .rounded_full()
                                   .bg(hsla(0.38f, 0.6f, 0.45f, 0.18f))
                                   .text_color(hsla(0.38f, 0.6f, 0.6f, 1))
                                   .text_size(px(11))
                                   .child(div().size(px(6)).rounded_full().bg(hsla(0.38f, 0.6f, 0.55f, 1)))
                                   .child(row.status));
                } else {
                    cell.child(row.cells[c]);
                }
                // The cell is moved into its row, and the finished row into the body, so neither
                // may be used afterwards.
                r.child(std::move(cell));
            }
            body.child(std::move(r));
            ++index;
        }
        return div()
            .id("table")
            .size_full()
            .flex_col()
            .bg(rgb(0x1c1c1e))
            .font_family("Suisse Intl")
            .text_size(px(13.5f))
            .line_height(px(19))
            .child(div().id("header").h(px(32)).flex_row().items_center().p_x(px(12)).child("Pods"))
            .child(std::move(body));
    }
};

Table make_table() {
    Table t;
    const char* statuses[] = {"Running", "Pending", "CrashLoopBackOff", "Completed"};
    for (int i = 0; i < 60; ++i) {
        Row row;
        row.cells = {"web-frontend-7d9f8b6c5-" + std::to_string(10000 + i * 37),
                     "production",
                     "",
                     std::to_string(i % 4) + "/" + std::to_string(i % 4 + 1),
                     std::to_string(i % 7),
                     std::to_string(i % 50 + 1) + "d",
                     "10.42." + std::to_string(i / 10) + "." + std::to_string(i),
                     "node-pool-a-" + std::to_string(i % 6)};
        row.status = statuses[i % 4];
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Holds one window over one table entity. The callback captures this and reads table, so the
// entity is created first and the fixture must not move.
struct Fixture {
    TestApp app;
    Entity<Table> table;
    WindowId window;
    Fixture() {
        table = app.app().new_entity<Table>(make_table());
        auto w = app.open_window({1440, 900}, [this](Window&, App&) { return AnyView(table); });
        window = w.id();
        app.app().window(window)->set_inspecting(false);
    }
    // Resolved by id each time; the window has to be open, as the result is dereferenced
    // unchecked.
    Window& win() { return *app.app().window(window); }
};

void BM_TableFrame(benchmark::State& state) {
    Fixture f;
    for (int i = 0; i < 5; ++i) f.win().draw();  // warm the text cache
    for (auto _ : state) {
        f.win().draw();
        benchmark::DoNotOptimize(f.win().scene().items().size());
    }
    // Read from the scene of the last frame. The table doesn't change between iterations, so one
    // reading is enough.
    state.counters["primitives"] = static_cast<double>(f.win().scene().items().size());
}
BENCHMARK(BM_TableFrame)->Unit(benchmark::kMillisecond);

void BM_TableFrameRaster(benchmark::State& state) {
    Fixture f;
    // Allocated once, outside the timed loop. Premultiplied ARGB is a format Qt's raster engine
    // paints into quickly.
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 5; ++i) f.win().draw();
    for (auto _ : state) {
        f.win().draw();
        // Painting blends over what is already there, so the last frame has to be erased first;
        // the clearing counts towards the time.
        image.fill(Qt::transparent);
        // Lives for one iteration only, so painting on the image has ended before the next fill.
        QPainter painter(&image);
        paint_scene(f.win().scene(), painter, 1);
    }
}
BENCHMARK(BM_TableFrameRaster)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the benchmarks run, as their fixtures open windows.
    kelmo::gui::ensure_qt_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
