#pragma once
// A finished benchmark run as the Benchmark dialog shows it: four figure
// tiles, the answers by HTTP status and the failures, the run's size and
// duration, and the first failure's text.
#include <cstdint>
#include <string>

#include "gui/color.h"
#include "gui/div.h"
#include "kube/forward/forward_benchmark.h"

namespace kelmo::gui {
class Window;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

// "57.3" below 100, "100" from 100 on (halves to the even digit).
std::string benchmark_rate_text(double requests_per_sec);
// "9.9 ms" below 10 ms, "10 ms" from 10 ms on.
std::string benchmark_latency_text(std::chrono::nanoseconds latency);
// "200 in 1.37s".
std::string benchmark_size_text(std::uint64_t total, std::chrono::nanoseconds elapsed);
// Green 2xx, blue 3xx, amber 4xx, red for everything else.
gui::Hsla http_status_color(std::uint16_t code);

gui::Div benchmark_stat_tile(const ui::KelmoTheme& theme, std::string label, std::string value);
gui::Div http_status_badge(std::uint16_t code);
gui::Div benchmark_status_row(std::uint16_t code, std::uint64_t count, const ui::KelmoTheme& theme);
gui::Div render_benchmark_results(const kube::BenchmarkSummary& summary, const ui::KelmoTheme& theme, gui::Window& window);

}  // namespace kelmo::app
