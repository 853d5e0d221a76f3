// A benchmark run's results and the Benchmark dialog around them: the
// figures' rounding, the status colours, and the dialog while it runs, after
// it ended and once its forward is gone.
#include <gtest/gtest.h>

#include <chrono>

#include "../workspace/workspace_fixture.h"
#include "app/views/forwards/benchmark_results.h"

namespace kelmo::app::test {
namespace {

using namespace std::chrono_literals;
using kube::ResourceKind;

TEST(BenchmarkResults, FiguresAndColours) {
    struct Rate {
        double value;
        const char* text;
    };
    for (auto c : {Rate{57.26, "57.3"}, Rate{100.4, "100"}, Rate{99.96, "100.0"}, Rate{0, "0.0"}, Rate{100.5, "100"},
                   Rate{101.5, "102"}})
        EXPECT_EQ(benchmark_rate_text(c.value), c.text) << c.value;
    struct Latency {
        std::chrono::nanoseconds value;
        const char* text;
    };
    for (auto c : {Latency{9'940'000ns, "9.9 ms"}, Latency{10'400'000ns, "10 ms"}, Latency{0ns, "0.0 ms"},
                   Latency{1'234'567'890ns, "1235 ms"}})
        EXPECT_EQ(benchmark_latency_text(c.value), c.text);
    EXPECT_EQ(benchmark_size_text(200, 1'370'000'000ns), "200 in 1.37s");

    const auto green = http_status_color(200), blue = http_status_color(301), amber = http_status_color(404),
               red = http_status_color(503);
    EXPECT_EQ(http_status_color(299), green);
    EXPECT_EQ(http_status_color(101), red);
    EXPECT_NE(green, blue);
    EXPECT_NE(amber, red);
    EXPECT_NE(blue, amber);
}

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
        act([&](Workspace& x, WorkspaceCx& cx) { x.open_action_modal(w.window(), cx, dialog::Benchmark{7}); });
        return w;
    }
    template <class F>
    void with_run(F f) {
        act([&](Workspace& x, WorkspaceCx& cx) {
            auto& fwd = x.action_dialogs.port_forwards->front();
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

    act([](Workspace& x, WorkspaceCx&) { x.action_dialogs.port_forwards->clear(); });
    w.draw();
    EXPECT_TRUE(w.has_text("This forward was stopped."));
}

}  // namespace
}  // namespace kelmo::app::test
