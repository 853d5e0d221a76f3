// The overview dashboard: figures first, then the grid of sections.
#include <fmt/format.h>

#include "app/views/overview/overview_parts.h"
#include "app/views/overview/overview_style.h"
#include "app/views/overview/mesh_labels.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/skeleton.h"

namespace kelmo::app {

using namespace gui;
using namespace overview;

// Gathers the workspace's state into one OverviewInputs, has overview_figures turn it into
// figures, and hands those to each card through the same Frame, so the cards of one draw agree on
// their numbers. The rows are built first, from the inside out, and moved into the scrolling
// column at the end; each is spent once moved.
AnyElement Workspace::render_overview(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    OverviewInputs in;
    in.snapshot = &snapshot;
    in.usage = &usage_samples;
    in.loading = loading;
    in.scope_label = scope_label();
    in.mesh = mesh_figures(*this);
    // A single server is named only with fewer than two mesh contexts. The bounds test must come
    // before the indexing, since context_index may point past the list, for instance when contexts
    // is empty.
    if (mesh_contexts.size() < 2 && context_index < contexts.size()) in.context_server = contexts[context_index].server;
    const OverviewFigures f = overview_figures(in, theme);
    // The pulse is asked for only while the figures are loading; otherwise the cards get a steady
    // 1.
    const float pulse = f.loading ? ui::skeleton_pulse(window, cx) : 1.f;
    const Frame fr{f, theme, pulse, cx};
    const float gap = theme.radius_sm;  // the theme's gap between cards (0.375 rem) is its small radius

    // Badges need at least two mesh entries. Below that an empty div stands in, so header_card
    // takes an element either way.
    AnyElement badges = f.mesh.size >= 2 ? render_mesh_badges(*this, theme, 24, theme.color(kPanel)) : AnyElement(div());
    auto gauges = div()
                      .flex_row()
                      .flex_1()
                      .min_h(px(0))
                      .gap(rem(gap))
                      .child(usage_gauge(fr, "gauge-mem", "Memory", f.avg_memory_pct,
                                         memory_caption(f.used_memory_gib, f.memory_capacity_gib)))
                      .child(usage_gauge(fr, "gauge-cpu", "CPU", f.avg_cpu_pct,
                                         cpu_caption(f.used_cores, f.cpu_capacity_cores)));
    // The colour follows failing pods, not the ratio in the card's text: "48 / 50" with no failing
    // pod still gets the success colour.
    const Hsla pods_color = theme.color(f.failing_pods == 0 ? kSuccess : kCaution);
    const Hsla warn_color = theme.color(f.warning_events == 0 ? kSuccess : kDanger);
    auto sparks = div()
                      .flex_row()
                      .flex_1()
                      .min_h(px(0))
                      .gap(rem(gap))
                      .child(spark_card(fr, "spark-pods", "Pods Running",
                                        fmt::format("{} / {}", f.running_pods, f.total_pods), f.running_pods_series,
                                        pods_color, kube::ResourceKind::Pods))
                      .child(spark_card(fr, "spark-warn", "Warnings", fmt::format("{}", f.warning_events),
                                        f.warnings_series, warn_color, kube::ResourceKind::Events));
    // The side column asks for 34% of the row but never less than 15 rem, and does not shrink, so
    // a narrow window takes width from the chart. Gauges and sparks split the column's height
    // evenly.
    auto usage_row = div()
                         .flex_row()
                         .gap(rem(gap))
                         .h(rem(14.75f))
                         .flex_shrink_0()
                         .child(usage_chart_card(fr))
                         .child(div()
                                    .w(relative(0.34f))
                                    .min_w(rem(15))
                                    .flex_shrink_0()
                                    .flex_col()
                                    .gap(rem(gap))
                                    .child(std::move(gauges))
                                    .child(std::move(sparks)));
    auto bars_row = div()
                        .flex_row()
                        .gap(rem(gap))
                        .h(rem(11.5f))
                        .flex_shrink_0()
                        .child(node_utilization_card(fr))
                        .child(pods_by_namespace_card(fr));
    // Unlike the two fixed rows above it, this one grows into the height left over. Its minimum
    // keeps the lists readable in a short window, where the column scrolls instead.
    auto lists_row = div()
                         .flex_row()
                         .gap(rem(gap))
                         .flex_1()
                         .min_h(rem(14.375f))
                         .child(attention_card(fr))
                         .child(stream_card(fr));
    return div()
        .id("overview-scroll")
        .size_full()
        .overflow_y_scroll()
        .flex_col()
        .gap(rem(gap))
        .child(header_card(fr, std::move(badges)))
        .child(std::move(usage_row))
        .child(std::move(bars_row))
        .child(std::move(lists_row));
}

}  // namespace kelmo::app
