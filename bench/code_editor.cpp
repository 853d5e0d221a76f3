// deps: kelmo_app kelmo_ui kelmo_gui kelmo_core
// The code editor over a 5 MB YAML document (~120,000 lines): loading it
// (BM_SetText, < 50 ms), Page Down with the frame's work for the visible
// lines (BM_PageDown, < 8 ms), one keystroke plus that frame work
// (BM_Keystroke/<key>, p99 < 16 ms, counter p99_ms) and what 200 history
// steps add to the heap (BM_History200, counter history_mb, < 64 MB).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/kit/code_editor/code_editor.h"
#include "app/kit/code_editor/line_layout.h"
#include "gui/test_app.h"
#include "ui/init_ui.h"
#include "ui/theme.h"

namespace {

using namespace kelmo;
using app::code_editor::CodeEditor;

// The text is built once, on the first call, and shared by reference. Benchmarks call this before
// their timed part to keep the generation out of the figures.
const std::string& big_yaml() {
    static const std::string text = [] {
        std::string t = "apiVersion: v1\nkind: List\nitems:\n";
        // The size is tested before each append, so the text ends on a whole item and slightly
        // above 5,000,000 bytes.
        for (int i = 0; t.size() < 5'000'000; ++i) {
            // Doubled braces are fmt's escape for literal ones. Item 100 gets rev 3, replicas 2
            // and image tag 1.0.0, so neighbouring items differ while their shape stays the same.
            t += fmt::format(
                "- apiVersion: apps/v1\n  kind: Deployment\n  metadata:\n    name: storefront-web-{:06}\n"
                "    namespace: shop-production\n"
                "    labels: {{app: web, tier: frontend, team: storefront, env: production, region: eu-west-1}}\n"
                "    annotations: {{kelmo.example/owner: \"storefront-team@example.com\", kelmo.example/rev: \"{}\"}}\n"
                "  spec:\n    replicas: {}\n    revisionHistoryLimit: 10\n    template:\n      spec:\n        containers:\n"
                "        - name: web\n          image: \"registry.example.com/storefront/web-frontend:1.{}.0\"\n"
                "          args: [\"--port=8080\", \"--log-level=info\", \"--cache-size=256Mi\"]  # flags kept in sync with the chart\n",
                i, i % 97, i % 7, i % 50);
        }
        return t;
    }();
    return text;
}

// Nothing is painted here, so the sizes are set by hand. With 860 px of height and 18 px lines, 47
// whole lines fit.
void set_metrics(CodeEditor& e) {
    auto& m = *e.metrics;
    m.char_width = 7;
    m.line_height = 18;
    m.gutter_width = 52;
    m.view_width = 1000;
    m.view_height = 860;
}

// What a frame computes for the editor besides shaping: the scroll bounds,
// the cursor's column and the painted text and runs of every visible line.
std::size_t frame_work(CodeEditor& e, const ui::KelmoTheme& theme) {
    const auto& m = *e.metrics;
    const float top = static_cast<float>(e.cursor.line) * m.line_height;
    if (e.scroll_y > top) e.scroll_y = top;
    if (top + m.line_height > e.scroll_y + m.view_height) e.scroll_y = top + m.line_height - m.view_height;
    e.clamp_scroll();
    std::size_t work = app::code_editor::display_col(e.lines[e.cursor.line], e.cursor.col);
    const auto first = static_cast<std::size_t>(e.scroll_y / m.line_height);
    const auto end = std::min(first + static_cast<std::size_t>(m.view_height / m.line_height) + 2, e.lines.size());
    // Declared outside the loop so that its storage can be reused from line to line.
    std::string expanded;
    for (std::size_t i = first; i < end; ++i) {
        const auto painted = app::code_editor::expand_tabs_for_display(e.lines[i], expanded);
        work += app::code_editor::line_runs(painted, true, theme).size();
    }
    // The sum has no meaning of its own; callers hand it to DoNotOptimize so that the work above
    // can't be dropped.
    return work;
}

// theme() reads from the same app that the constructor has passed to init_ui, so build the harness
// before asking for a theme.
struct Harness {
    gui::TestApp test;
    Harness() { ui::init_ui(test.app(), true); }
    const ui::KelmoTheme& theme() { return ui::KelmoTheme::global(test.app()); }
};

// The parse result is dereferenced unchecked, so stroke must be a valid keystroke. Text is what
// the key types, and is left out for keys such as enter or pagedown.
gui::KeyDownEvent key(std::string_view stroke, std::string text = {}) {
    return gui::KeyDownEvent{*gui::Keystroke::parse(stroke), std::move(text)};
}

void BM_SetText(benchmark::State& state) {
    const auto& text = big_yaml();
    CodeEditor e;
    for (auto _ : state) {
        // The same editor is loaded again each time, so from the second iteration on the figure
        // includes replacing the previous text.
        e.set_text(text);
        benchmark::DoNotOptimize(e.lines.size());
    }
    state.counters["lines"] = static_cast<double>(e.lines.size());
    state.counters["mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_SetText)->Unit(benchmark::kMillisecond);

void BM_PageDown(benchmark::State& state) {
    Harness h;
    CodeEditor e;
    set_metrics(e);
    e.set_text(big_yaml());
    const auto down = key("pagedown");
    for (auto _ : state) {
        // Going back to the start before a page would reach the last line keeps each measured step
        // a full page.
        if (e.cursor.line + e.page_size() >= e.last_line()) e.move_text_start(false);
        e.handle_key(down, h.test.app());
        benchmark::DoNotOptimize(frame_work(e, h.theme()));
    }
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond);

// One key of `which` per iteration, somewhere in the middle of the text.
void BM_Keystroke(benchmark::State& state) {
    Harness h;
    CodeEditor e;
    set_metrics(e);
    e.set_text(big_yaml());
    // The middle of the document leaves many lines both before and after the edit.
    e.move_to(e.lines.size() / 2, 4, false);
    const auto which = state.range(0);
    // Ctrl+Z needs something to undo: a few typing runs first, topped up as they run out.
    const auto fill = [&] {
        // The Enter after each x breaks up the typing, so that the 150 rounds don't form one long
        // run.
        for (int i = 0; i < 150; ++i) {
            e.handle_key(key("x", "x"), h.test.app());
            e.handle_key(key("enter"), h.test.app());
        }
    };
    if (which == 3) fill();
    // The library reports averages over iterations, while a percentile needs each sample, hence
    // the separate clock and list.
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        switch (which) {
            case 0: e.handle_key(key("a", "a"), h.test.app()); break;
            case 1: e.handle_key(key("enter"), h.test.app()); break;
            case 2:
                // At column 0 a backspace would join two lines. Asking for column 8 first keeps
                // this case about deleting characters.
                if (e.cursor.col == 0) e.move_to(e.cursor.line, 8, false);
                e.handle_key(key("backspace"), h.test.app());
                break;
            default:
                if (e.undo_stack.empty()) {
                    state.PauseTiming();
                    fill();
                    state.ResumeTiming();
                }
                e.handle_key(key("ctrl-z"), h.test.app());
                break;
        }
        benchmark::DoNotOptimize(frame_work(e, h.theme()));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 1000 sorted samples this picks ms[990], the tenth largest.
    if (!ms.empty()) state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
// Keys by number: 0 types a, 1 is Enter, 2 is Backspace, 3 is Ctrl+Z.
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"key"})->Unit(benchmark::kMillisecond);

// 200 separate edits across the text, each its own history step.
void BM_History200(benchmark::State& state) {
    Harness h;
    for (auto _ : state) {
        state.PauseTiming();
        CodeEditor e;
        set_metrics(e);
        e.set_text(big_yaml());
        malloc_trim(0);
        // Taken after the document is loaded, so that the text itself isn't counted as history.
        const auto before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (int i = 0; i < 200; ++i) {
            e.move_to(static_cast<std::size_t>(i) * (e.lines.size() / 200), 0, false);
            e.handle_key(key("enter"), h.test.app());
        }
        state.PauseTiming();
        const auto after = mallinfo2().uordblks;
        state.counters["history_mb"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
        state.counters["steps"] = static_cast<double>(e.undo_stack.size());
        state.ResumeTiming();
    }
}
// The count is fixed because loading 5 MB happens while the timer is paused; left alone, the
// library would repeat it until enough timed work had added up.
BENCHMARK(BM_History200)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
