#include "app/views/forwards/benchmark_results.h"

#include <fmt/format.h>

#include <cmath>

#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "gui/gui.h"
#include "gui/window.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

constexpr Hsla kGreen{0.39479908f, 0.7621622f, 0.3627451f, 1};
constexpr Hsla kRed{0.99469215f, 0.7511962f, 0.5901961f, 1};
constexpr Hsla kAmber{0.13046758f, 0.91701245f, 0.527451f, 1};
constexpr Hsla kBlue{0.6200717f, 0.9029126f, 0.5960784f, 1};

// Rounded to `digits` decimals, exact halves to the even digit.
std::string fixed(double value, int digits) {
    const double scale = std::pow(10.0, digits);
    const double rounded = std::nearbyint(value * scale) / scale;  // the default mode rounds halves to even
    return fmt::format("{:.{}f}", rounded, digits);
}

Div counted(Div badge, std::uint64_t count, const ui::KelmoTheme& theme) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.25f))
        .child(std::move(badge))
        .child(div().text_size(rem(0.75f)).text_color(theme.color(6)).child(fmt::format("\u00d7 {}", count)));
}

}  // namespace

std::string benchmark_rate_text(double requests_per_sec) {
    return fixed(requests_per_sec, requests_per_sec >= 100 ? 0 : 1);
}

std::string benchmark_latency_text(std::chrono::nanoseconds latency) {
    const double ms = static_cast<double>(latency.count()) / 1e9 * 1000;
    return fixed(ms, ms >= 10 ? 0 : 1) + " ms";
}

std::string benchmark_size_text(std::uint64_t total, std::chrono::nanoseconds elapsed) {
    return fmt::format("{} in {}s", total, fixed(static_cast<double>(elapsed.count()) / 1e9, 2));
}

Hsla http_status_color(std::uint16_t code) {
    if (code >= 200 && code <= 299) return kGreen;
    if (code >= 300 && code <= 399) return kBlue;
    if (code >= 400 && code <= 499) return kAmber;
    return kRed;
}

Div benchmark_stat_tile(const ui::KelmoTheme& theme, std::string label, std::string value) {
    return div()
        .flex_1()
        .flex_col()
        .gap(rem(0.125f))
        .p_x(rem(0.625f))
        .p_y(rem(0.5f))
        .rounded(rem(0.5f))
        .bg(theme.color(1))
        .child(div().text_size(rem(0.6875f)).text_color(theme.color(7)).child(std::move(label)))
        .child(div()
                   .font_family("Consolas")
                   .font_weight(500)
                   .text_size(rem(0.9375f))
                   .text_color(theme.color(5))
                   .child(std::move(value)));
}

Div http_status_badge(std::uint16_t code) {
    const Hsla color = http_status_color(code);
    return ssh_badge(std::to_string(code), color.opacity(0.16f), color);
}

Div benchmark_status_row(std::uint16_t code, std::uint64_t count, const ui::KelmoTheme& theme) {
    return counted(http_status_badge(code).id(ElementId("ka-bench-code", static_cast<std::int64_t>(code))), count, theme);
}

Div render_benchmark_results(const kube::BenchmarkSummary& s, const ui::KelmoTheme& theme, Window& window) {
    const float shown = ui::tween_value(window, ElementId("ka-bench-res"), 0, 1,
                                        ui::TweenSpec{std::chrono::milliseconds(190), 0.16f, 1, 0.3f, 1});
    auto tiles = div()
                     .flex_row()
                     .gap(rem(0.5f))
                     .child(benchmark_stat_tile(theme, "Req/s", benchmark_rate_text(s.requests_per_sec)))
                     .child(benchmark_stat_tile(theme, "p50", benchmark_latency_text(s.p50)))
                     .child(benchmark_stat_tile(theme, "p90", benchmark_latency_text(s.p90)))
                     .child(benchmark_stat_tile(theme, "p99", benchmark_latency_text(s.p99)));
    auto codes = div().flex_row().flex_wrap().items_center().gap(rem(0.625f));
    for (const auto& [code, count] : s.status_counts) codes.child(benchmark_status_row(code, count, theme));
    if (s.errors > 0) codes.child(counted(ssh_badge("ERROR", kRed.opacity(0.16f), kRed), s.errors, theme).id("ka-bench-errors"));
    auto block = div()
                     .id("ka-bench-res")
                     .flex_col()
                     .gap(rem(0.625f))
                     .opacity(shown)
                     .child(std::move(tiles))
                     .child(std::move(codes))
                     .child(div().text_size(rem(0.75f)).text_color(theme.color(7)).child(benchmark_size_text(s.total, s.elapsed)));
    if (s.first_error) block.child(ssh_error_text(*s.first_error));
    return block;
}

}  // namespace kelmo::app
