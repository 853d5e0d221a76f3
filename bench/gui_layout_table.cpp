// deps: kelmo_gui kelmo_core
// Layout of a 60-row, 8-column resource table (about 1,500 nodes) at
// 1440x900: the nodes are requested and solved as in one frame. Text is
// measured by a cheap stand-in so the figure is the engine's own.
#include <benchmark/benchmark.h>

#include <vector>

#include "gui/layout_engine.h"

namespace {

using namespace kelmo::gui;

// Monospace-ish stand-in: 7 px per character, 18 px lines, no wrapping.
MeasureFn text(int chars) {
    // A size already fixed by the engine wins over the estimate; otherwise 10 characters give 70
    // by 18 px. The count is captured by value because the function is called after text() has
    // returned.
    return [chars](std::optional<float> w, std::optional<float> h, Size) {
        return LayoutMeasure{{w.value_or(7.f * static_cast<float>(chars)), h.value_or(18.f)}, 14.f};
    };
}

// Builds the tree from the leaves up, because a parent is requested with the ids of its children.
// The cell and pill lists are refilled for each use, and the returned root is what has to be
// solved.
LayoutId build_table(LayoutEngine& engine, int rows, int cols) {
    std::vector<LayoutId> body;
    body.reserve(static_cast<std::size_t>(rows) + 1);
    std::vector<LayoutId> cells;
    std::vector<LayoutId> pill_kids;

    Style cell_text;
    // A zero minimum lets a cell's text become narrower than its measured width.
    cell_text.min_size.width = px(0);
    Style header_row;
    header_row.size.height = rem(2);
    header_row.align_items = AlignItems::Center;
    header_row.padding = Edges<Length>::symmetric(px(0), px(12));
    header_row.border_widths.bottom = 1;
    // With a 16 px rem the rows need 32 + 60 * 36 = 2192 px, far more than the window. Without
    // this they would be squeezed to fit instead of overflowing into the scroller.
    header_row.flex_shrink = 0;

    // Row 0 is the header, hence the inclusive bound and the extra slot reserved above.
    for (int r = 0; r <= rows; ++r) {
        cells.clear();
        for (int c = 0; c < cols; ++c) {
            Style cell;
            cell.align_items = AlignItems::Center;
            cell.padding = Edges<Length>::symmetric(px(0), px(8));
            cell.overflow.x = Overflow::Hidden;
            // The first column takes the width left over. The others are fixed at 6, 7 or 8 rem by
            // column index, so they line up across rows that are laid out independently.
            if (c == 0) {
                cell.flex_grow = 1;
                cell.min_size.width = px(0);
            } else {
                cell.size.width = rem(6.f + static_cast<float>(c % 3));
                cell.flex_shrink = 0;
            }
            LayoutId content;
            if (c == 2 && r > 0) {
                // Status pill: icon dot, label.
                Style dot;
                dot.size = {px(6), px(6)};
                dot.margin.right = px(4);
                Style pill;
                pill.align_items = AlignItems::Center;
                pill.padding = Edges<Length>::symmetric(px(2), px(6));
                pill.border_widths = Edges<float>::all(1);
                pill_kids = {engine.request_layout(dot, {}), engine.request_measured_layout(cell_text, text(7))};
                content = engine.request_layout(pill, pill_kids);
            } else {
                // Lengths vary from 8 to 37 characters: row 1, column 1 gets 8 + 10 = 18, or 126
                // px.
                content = engine.request_measured_layout(cell_text, text(8 + (r * 7 + c * 3) % 30));
            }
            cells.push_back(engine.request_layout(cell, {content}));
        }
        Style row = header_row;
        if (r > 0) row.size.height = rem(2.25f);
        body.push_back(engine.request_layout(row, cells));
    }
    Style scroller;
    scroller.direction = FlexDirection::Column;
    scroller.flex_grow = 1;
    // Together with flex_grow this ties the scroller to the window's height rather than to its
    // content's.
    scroller.min_size.height = px(0);
    scroller.overflow.y = Overflow::Scroll;
    LayoutId list = engine.request_layout(scroller, body);
    Style root;
    root.direction = FlexDirection::Column;
    root.size = {relative(1), relative(1)};
    return engine.request_layout(root, {list});
}

void BM_TableLayout(benchmark::State& state) {
    LayoutEngine engine;
    for (auto _ : state) {
        // Drops the previous iteration's nodes, which would otherwise pile up in the reused
        // engine. One build makes 1,159 requests: 17 for the header, 19 for each of the 60 rows,
        // plus the scroller and the root.
        engine.clear();
        LayoutId root = build_table(engine, 60, 8);
        engine.compute_layout(root, {1440, 900}, 16);
        benchmark::DoNotOptimize(engine.bounds(root));
    }
    state.counters["nodes"] = static_cast<double>(engine.node_count());
    state.counters["measures"] = static_cast<double>(engine.measure_calls());
}
BENCHMARK(BM_TableLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
