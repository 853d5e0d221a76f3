// A benchmark run's results and the Benchmark dialog around them: the
// figures' rounding, the status colours, and the dialog while it runs, after
// it ended and once its forward is gone.
#include <gtest/gtest.h>

#include <chrono>

#include "../workspace/workspace_fixture.h"
#include "app/views/forwards/benchmark_results.h"
#include "gui/scene.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;
using kube::ResourceKind;

// Each case sits close to a point where the text changes shape, so a shifted threshold or another
// rounding mode breaks a named value. The formatters and the colour lookup are called directly,
// with no window.
TEST(BenchmarkResults, FiguresAndColours) {
    struct Rate {
        double value;
        const char* text;
    };
    // The number of decimals is chosen from the unrounded rate: 99.96 is below 100, gets one
    // decimal and comes out as "100.0", while 100.4 gets none. The last two are exact halves and
    // go to the even neighbour, 100.5 to "100" and 101.5 to "102", so a switch to rounding halves
    // up would break the first of them.
    for (auto c : {Rate{57.26, "57.3"}, Rate{100.4, "100"}, Rate{99.96, "100.0"}, Rate{0, "0.0"}, Rate{100.5, "100"},
                   Rate{101.5, "102"}})
        EXPECT_EQ(benchmark_rate_text(c.value), c.text) << c.value;
    struct Latency {
        std::chrono::nanoseconds value;
        const char* text;
    };
    // Latencies stay in milliseconds even past a second: 1,234,567,890 ns is 1234.57 ms and reads
    // "1235 ms". The decimal is kept for 9.94 ms and dropped for 10.4 ms.
    for (auto c : {Latency{9'940'000ns, "9.9 ms"}, Latency{10'400'000ns, "10 ms"}, Latency{0ns, "0.0 ms"},
                   Latency{1'234'567'890ns, "1235 ms"}})
        EXPECT_EQ(benchmark_latency_text(c.value), c.text);
    EXPECT_EQ(benchmark_size_text(200, 1'370'000'000ns), "200 in 1.37s");

    // One code stands for each colour and the lines below compare against these. 299 must land on
    // the colour of 200, so the lookup goes by range; 101 shares the red of 503 and has no colour
    // of its own.
    const auto green = http_status_color(200), blue = http_status_color(301), amber = http_status_color(404),
               red = http_status_color(503);
    EXPECT_EQ(http_status_color(299), green);
    EXPECT_EQ(http_status_color(101), red);
    EXPECT_NE(green, blue);
    EXPECT_NE(amber, red);
    EXPECT_NE(blue, amber);
}

// The forward here is a plain record with id 7 and no handle, so nothing listens on port 18080 and
// no request is sent. The tests play the part of a run by writing its state through with_run, then
// draw and read the dialog.
class BenchmarkDialog : public WorkspaceTest {
protected:
    // KELMO_TEST_CAPTURES=<dir> keeps a picture of the dialog for a look.
    static void capture(gui::TestWindow& w, const std::string& name) {
        if (const char* dir = std::getenv("KELMO_TEST_CAPTURES")) (void)w.save_png(std::string(dir) + "/" + name + ".png");
    }
    gui::TestWindow open_with_forward(gui::Size size = {1440, 900}) {
        contexts = {kube::demo_context(true)};
        auto w = open(size);
        act([](Workspace& x, WorkspaceCx&) {
            PodForward f;
            f.id = 7;
            f.name = "web";
            f.local_port = 18080;
            f.remote_port = 8080;
            x.action_dialogs.port_forwards->push_back(std::move(f));
        });
        // The modal carries the id alone and the dialog looks the forward up by it, so the forward
        // has to be in the list first.
        act([&](Workspace& x, WorkspaceCx& cx) { x.open_action_modal(w.window(), cx, dialog::Benchmark{7}); });
        return w;
    }
    template <class F>
    void with_run(F f) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            auto& fwd = x.action_dialogs.port_forwards->front();
            // Only the first call creates the state; later calls change the same one, so the 200
            // requests set while running are still there when the results arrive.
            if (!fwd.benchmark) fwd.benchmark.emplace();
            f(*fwd.benchmark);
            cx.notify();
        });
    }
};

TEST_F(BenchmarkDialog, RunningEndedAndStopped) {
    auto w = open_with_forward();
    w.draw();
    EXPECT_TRUE(w.has_text("Benchmark web"));
    EXPECT_TRUE(w.has_text("127.0.0.1:18080 \u2192 8080"));
    EXPECT_TRUE(w.has_text("Run"));
    EXPECT_FALSE(w.find("ka-bench-res"));

    with_run([](ForwardBenchmarkState& state) {
        state.requests = 200;
        state.running = true;
        state.progress->store(50);
    });
    w.draw();
    EXPECT_EQ(w.text("ka-bench-count"), "50 of 200");
    t->advance(400ms);
    w.draw();
    capture(w, "bench-running");

    // The figures agree with each other: 150 + 1 + 2 answered requests and 3 errors make the total
    // of 156. The total differs from the 200 requested, so "156 in 1.37s" below shows that the
    // text comes from the summary.
    kube::BenchmarkSummary s;
    s.total = 156;
    s.errors = 3;
    s.elapsed = 1'370'000'000ns;
    s.requests_per_sec = 57.26;
    s.p50 = 9'940'000ns;
    s.p90 = 10'400'000ns;
    s.p99 = 20'000'000ns;
    s.status_counts = {{200, 150}, {404, 1}, {503, 2}};
    s.first_error = "Timed out";
    with_run([&](ForwardBenchmarkState& state) {
        state.running = false;
        state.results = s;
    });
    t->advance(400ms);
    w.draw();
    ASSERT_TRUE(w.find("ka-bench-res"));
    for (const char* text : {"57.3", "9.9 ms", "10 ms", "20 ms", "156 in 1.37s", "Timed out", "ERROR", "Run again", "Close"})
        EXPECT_TRUE(w.has_text(text)) << text;
    // A missing badge yields a default colour, so the test reports a mismatch instead of reading
    // an empty optional.
    auto badge = [&](const char* id) {
        auto node = w.find(id);
        return node ? node->text_color : gui::Hsla{};
    };
    EXPECT_EQ(badge("ka-bench-code#404"), http_status_color(404));
    EXPECT_EQ(badge("ka-bench-code#503"), http_status_color(503));
    EXPECT_EQ(badge("ka-bench-code#200"), http_status_color(200));
    capture(w, "bench-results");
    w.resize({900, 700});
    w.draw();
    EXPECT_TRUE(w.find("ka-bench-res"));
    capture(w, "bench-results-narrow");

    // Emptying the list directly, and not through stop_pod_forward, leaves the dialog open with an
    // id that matches nothing.
    act([](Workspace& x, WorkspaceCx&) { x.action_dialogs.port_forwards->clear(); });
    w.draw();
    EXPECT_TRUE(w.has_text("This forward was stopped."));
}

// Opening the dialog keeps what was typed; the openers start it from the
// forward's last run, or from empty inputs when there is none to start from.
TEST_F(BenchmarkDialog, OpeningKeepsTheFiguresItsOpenerFillsThem) {
    auto w = open_with_forward();
    auto set = [&](const ActionDialogState::Input& input, const char* text) {
        act([&](Workspace&, WorkspaceCx&) {
            input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(text, icx); });
        });
    };
    auto figures = [&] {
        const auto& d = read().action_dialogs;
        return std::vector<std::string>{d.bench_requests_input.read().content(), d.bench_concurrency_input.read().content(),
                                        d.bench_path_input.read().content()};
    };
    using Figures = std::vector<std::string>;
    set(read().action_dialogs.bench_requests_input, "35");
    set(read().action_dialogs.bench_concurrency_input, "5");
    set(read().action_dialogs.bench_path_input, "/typed");
    act([&](Workspace& x, WorkspaceCx& cx) { x.open_action_modal(w.window(), cx, dialog::Benchmark{7}); });
    EXPECT_EQ(figures(), (Figures{"35", "5", "/typed"}));
    EXPECT_TRUE(read().action_dialogs.bench_requests_input.read().focus_handle().is_focused(w.window()));

    // This opener overwrites the fields from the forward's run. Forward 7 has none yet, so the
    // typed 35, 5 and /typed are wiped.
    act([&](Workspace& x, WorkspaceCx& cx) { x.open_benchmark_dialog(w.window(), cx, 7); });
    EXPECT_EQ(figures(), (Figures{"", "", ""})) << "never benchmarked";
    with_run([](ForwardBenchmarkState& run) {
        run.requests = 40;
        run.concurrency = 4;
        run.path = "/health";
    });
    act([&](Workspace& x, WorkspaceCx& cx) { x.open_benchmark_dialog(w.window(), cx, 7); });
    EXPECT_EQ(figures(), (Figures{"40", "4", "/health"}));
    // Forward 99 is not in the list. The fields must not keep the 40, 4 and /health of the opening
    // before, and the dialog still opens with the id it was given.
    act([&](Workspace& x, WorkspaceCx& cx) { x.open_benchmark_dialog(w.window(), cx, 99); });
    EXPECT_EQ(figures(), (Figures{"", "", ""})) << "a forward no longer listed";
    ASSERT_TRUE(read().action_dialogs.action_modal);
    EXPECT_EQ(std::get<dialog::Benchmark>(read().action_dialogs.action_modal->dialog).forward_id, 99u);
}

// The dialog's fields drawn with the red border of a text that breaks their rule.
std::size_t red_fields(const gui::TestWindow& w) {
    std::size_t n = 0;
    for (const auto& item : w.window().scene().items()) {
        const auto* q = std::get_if<gui::Quad>(&item);
        if (q && q->border_widths.top == 1 && q->border_colors.top == gui::rgb(0xe5484d)) ++n;
    }
    return n;
}

// Out-of-range requests disable "Run" but the field stays quiet until a
// submit was tried, then turns red (with no message under it); an empty
// field counts as 200 and is fine.
TEST_F(BenchmarkDialog, RequestsOutOfRangeSpeakOnlyAfterASubmit) {
    auto w = open_with_forward();
    // The two values just outside 1 to 100000. Each round opens the dialog anew, which has to
    // clear the attempt the round before left behind, or the field would be red too early.
    for (const char* requests : {"0", "100001"}) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.open_action_modal(w.window(), cx, dialog::Benchmark{7});  // a new dialog: no submit tried yet
            x.action_dialogs.bench_requests_input.update(
                [&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(requests, icx); });
        });
        t->advance(300ms);
        w.draw();
        EXPECT_EQ(red_fields(w), 0u) << requests;
        w.click("ka-modal-primary");
        w.draw();
        EXPECT_FALSE(read().action_dialogs.attempted) << requests << ": \"Run\" is disabled";
        EXPECT_FALSE(read().action_dialogs.port_forwards->front().benchmark);
        EXPECT_EQ(red_fields(w), 0u) << requests;
        // A direct submit goes round the disabled button: it records the attempt, which turns the
        // field red, but still starts no run.
        act([&](Workspace& x, WorkspaceCx& cx) { x.submit_action_modal(w.window(), cx); });  // Enter
        w.draw();
        EXPECT_EQ(red_fields(w), 1u) << requests;
        EXPECT_FALSE(w.has_text("Use a number from 1 to 100000")) << requests;
        EXPECT_FALSE(read().action_dialogs.port_forwards->front().benchmark) << requests;
        // Nothing has reset the attempt here, so the red goes away because an empty text is valid.
        act([&](Workspace& x, WorkspaceCx& cx) {
            x.action_dialogs.bench_requests_input.update(
                [&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
            cx.notify();
        });
        w.draw();
        EXPECT_EQ(red_fields(w), 0u) << "empty means 200";
    }
}

}  // namespace
}  // namespace kelmo::app::test
