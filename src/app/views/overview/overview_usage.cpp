// The usage row: the memory/disk/CPU chart, the two ring gauges and the two
// spark cards.
#include <fmt/format.h>

#include <cmath>

#include "app/views/overview/overview_parts.h"
#include "app/views/overview/overview_style.h"
#include "gui/context.h"
#include "gui/text.h"
#include "ui/charts.h"
#include "ui/pill.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"

namespace kelmo::app::overview {

using namespace gui;
using kube::ResourceKind;

// Used by the chart's legend, where a decimal makes small moves visible: 37.46 becomes "37.5%".
std::string percent_one_decimal(float v) { return fmt::format("{:.1f}%", v); }
// The gauge's centre has room for whole percents only. The rounding is for display; the gauge's
// colour and arc use the unrounded average.
std::string percent_whole(float v) { return fmt::format("{:.0f}%", v); }
// Cores in use keep a decimal because the numbers are small, while the capacity is rounded to a
// whole: 2.34 of 3.9 reads "2.3 / 4 vCPU".
std::string cpu_caption(float used, double capacity) { return fmt::format("{:.1f} / {:.0f} vCPU", used, capacity); }
// Both sides are rounded to whole GiB, so 11.6 of 15.6 reads "12 / 16 GiB".
std::string memory_caption(float used, double capacity) { return fmt::format("{:.0f} / {:.0f} GiB", used, capacity); }

namespace {

// A missing value means "not known yet" and draws a pulsing bar; a real zero is a value and prints
// as "0.0%". The swatch and label show in both cases, so the legend explains the colours while
// loading.
Div legend_item(const char* label, std::optional<std::string> value, Hsla swatch, const Frame& fr) {
    const auto& th = fr.theme;
    auto item = div()
                    .flex_shrink_0()
                    .whitespace_nowrap()
                    .flex_row()
                    .items_center()
                    .gap(rem(0.3125f))
                    .text_size(rem(0.6875f))
                    .child(div().w(rem(0.625f)).h(rem(0.15625f)).rounded(ui::pill_radius()).bg(swatch))
                    .child(div().text_color(th.color(kTextMuted)).child(label));
    if (value)
        item.child(div().font_weight(500).text_color(th.color(kText)).child(std::move(*value)));
    else
        item.child(ui::skeleton_line(26, 8, fr.f.skeleton_color).opacity(fr.pulse));
    return item;
}

// Takes the card by value and hands it back with the click attached, so both exits of usage_gauge
// can end with the same call.
Div card_to_nodes(Div card, WorkspaceCx& cx) {
    return std::move(card).on_click(cx.listener(
        [](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) { w.set_view(c, ResourceKind::Nodes); }));
}

}  // namespace

// Stacks the title, the scale beside the plot, and the legend. Loading swaps only the plot and the
// legend's values; the title, scale and labels stay, so the card keeps its shape.
Div usage_chart_card(const Frame& fr) {
    const auto& f = fr.f;
    const auto& th = fr.theme;
    auto header = div()
                      .flex_row()
                      .items_center()
                      .justify_between()
                      .gap(rem(0.625f))
                      .child(div()
                                 .min_w(px(0))
                                 .truncate()
                                 .font_weight(500)
                                 .text_size(rem(0.84375f))
                                 .text_color(th.color(kText))
                                 .child("Memory / Disk / CPU"))
                      .child(div()
                                 .flex_shrink_0()
                                 .whitespace_nowrap()
                                 .flex_row()
                                 .items_center()
                                 .gap(rem(0.375f))
                                 .text_size(rem(0.6875f))
                                 .text_color(th.color(kTextMuted))
                                 .child(div().size(rem(0.375f)).rounded(ui::pill_radius()).bg(th.color(kSuccess)))
                                 .child("Live \u00b7 8s"));
    // The scale's width of 1.875rem and the 0.5rem gap beside it add up to the legend's left
    // padding of 2.375rem, which starts the legend under the plot's left edge. Change the three
    // together.
    auto scale = div()
                     .w(rem(1.875f))
                     .flex_shrink_0()
                     .flex_col()
                     .justify_between()
                     .items_end()
                     .p_y(rem(0.125f))
                     .text_size(rem(0.625f))
                     .text_color(th.color(kTextMuted));
    // justify_between spreads the five labels evenly from top to bottom, which fits their equal
    // steps of 25.
    for (const char* label : {"100%", "75%", "50%", "25%", "0%"}) scale.child(label);
    auto plot = div().id("usage-plot").flex_1().min_w(px(0)).h_full();
    if (f.loading) {
        plot.child(div().id("usage-skeleton").size_full().rounded(rem(0.5f)).bg(ui::alpha_times(f.skeleton_color, 0.6f)).opacity(fr.pulse));
    } else {
        // The figures are const, so the three histories are copied into the chart's own list. Each
        // colour must match the legend entry of the same measure below, as nothing else ties a
        // line to its name.
        std::vector<ui::ChartSeries> series{{f.memory_series, th.color(kAccent), 0.24f},
                                            {f.disk_series, th.color(kCaution), 0.14f},
                                            {f.cpu_series, th.color(kAccentSoft), 0.2f}};
        // The 100 matches the top label of the scale, as the series are percentages.
        plot.child(ui::line_chart(std::move(series), th.color(kBorder), 100).size_full());
    }
    // Turns loading into a missing value, which is how legend_item knows to draw its bar. It
    // captures by reference, which is fine as it is called only within this function.
    auto value = [&](float v) -> std::optional<std::string> {
        if (f.loading) return std::nullopt;
        return percent_one_decimal(v);
    };
    auto legend = div()
                      .id("usage-legend")
                      .flex_row()
                      .flex_wrap()
                      .items_center()
                      .gap_x(rem(1))
                      .gap_y(rem(0.25f))
                      .p_l(rem(2.375f))
                      .child(legend_item("Memory", value(f.avg_memory_pct), th.color(kAccent), fr))
                      .child(legend_item("Disk", value(f.avg_disk_pct), th.color(kCaution), fr))
                      .child(legend_item("CPU", value(f.avg_cpu_pct), th.color(kAccentSoft), fr));
    // The middle row grows and may shrink to nothing (min_h 0), so the header and legend keep
    // their height when the card is short.
    return ui::panel_surface(th)
        .id("usage-chart")
        .flex_1()
        .min_w(px(0))
        .p(rem(0.875f))
        .flex_col()
        .gap(rem(0.5f))
        .child(std::move(header))
        .child(div().flex_1().min_h(px(0)).flex_row().gap(rem(0.5f)).child(std::move(scale)).child(std::move(plot)))
        .child(std::move(legend));
}

// The caller supplies the average and a finished caption; the title, hover and click are the same
// in both states. While loading, neither the average nor the caption is read.
Div usage_gauge(const Frame& fr, const char* id, const char* label, float average, std::string caption) {
    const auto& th = fr.theme;
    auto card = ui::panel_surface(th)
                    .id(id)
                    .flex_1()
                    .min_w(px(0))
                    .h_full()
                    .p(rem(0.625f))
                    .flex_col()
                    .cursor_pointer()
                    .hover([bg = th.color(kElevated)](Style& s) { s.background = bg; })
                    .child(div()
                               .text_size(rem(0.71875f))
                               .font_weight(500)
                               .text_color(th.color(kTextMuted))
                               .child(label));
    // Draws a plain ring of 3.375rem, 54 px at 16 px to the rem, with short bars in place of the
    // percentage and the caption.
    if (fr.f.loading) {
        const Hsla sk = fr.f.skeleton_color;
        card.child(div()
                       .flex_1()
                       .min_h(px(0))
                       .flex_col()
                       .items_center()
                       .justify_center()
                       .gap(rem(0.5625f))
                       .p_t(rem(0.125f))
                       .opacity(fr.pulse)
                       .child(div()
                                  .size(rem(3.375f))
                                  .flex_shrink_0()
                                  .rounded(ui::pill_radius())
                                  .border(6)
                                  .border_color(sk)
                                  .flex()
                                  .items_center()
                                  .justify_center()
                                  .child(ui::skeleton_line(18, 8, sk)))
                       .child(ui::skeleton_line(64, 7, sk)));
        // The early return still attaches the click, so the card leads to the nodes while loading
        // too.
        return card_to_nodes(std::move(card), fr.cx);
    }
    ui::GaugeSpec spec;
    spec.label = percent_whole(average);
    spec.track = th.color(kFillSubtle);
    // The three zone colours are fixed whatever the average is; only value_color below depends on
    // it.
    spec.zone_1 = th.color(kSuccess);
    spec.zone_2 = th.color(kCaution);
    spec.zone_3 = th.color(kDanger);
    // Judged on the raw average, not the printed label: 87.6 prints as "88%" but is still below
    // the danger limit of 88.
    spec.value_color = usage_tone(average, th);
    // The gauge takes a fraction, so 63 becomes 0.63 and 130 is held at 1. NaN needs its own test,
    // because its comparisons are all false and std::clamp would pass it through.
    spec.value = std::isnan(average) ? 0.f : std::clamp(average / 100.f, 0.f, 1.f);
    // The gauge fills whatever height is left between the title and the caption.
    card.child(div()
                   .relative_pos()
                   .flex_1()
                   .min_h(px(0))
                   .p_y(rem(0.25f))
                   .child(ui::gauge(std::move(spec)).size_full()));
    card.child(div()
                   .w_full()
                   .flex_row()
                   .justify_center()
                   .p_t(rem(0.125f))
                   .child(div()
                              .min_w(px(0))
                              .truncate()
                              .text_size(rem(0.625f))
                              .line_height(rem(0.75f))
                              .text_color(th.color(kTextMuted))
                              .child(std::move(caption))));
    return card_to_nodes(std::move(card), fr.cx);
}

// A clickable card with a large figure over a line of its history. `value` and `series` are taken
// by value and moved into the elements; while loading both go unused. One colour serves the line
// and the figure, and `view` names the list a click opens.
Div spark_card(const Frame& fr, const char* id, const char* label, std::string value, std::vector<float> series,
               Hsla color, ResourceKind view) {
    const auto& th = fr.theme;
    // relative_pos makes the card the frame for the absolutely placed sparkline, which would
    // otherwise be laid out against some outer element.
    auto card = ui::panel_surface(th)
                    .id(id)
                    .flex_1()
                    .min_w(px(0))
                    .h_full()
                    .relative_pos()
                    .flex_col()
                    .cursor_pointer()
                    .hover([bg = th.color(kElevated)](Style& s) { s.background = bg; })
                    .on_click(fr.cx.listener([view](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                        w.set_view(c, view);
                    }));
    // Added before the text so that the text is painted over it. Being absolute, it takes no room
    // in the column and covers the whole card.
    if (!fr.f.loading)
        card.child(div().absolute().inset(px(0)).child(ui::sparkline(std::move(series), color).size_full()));
    // The figure is centred in the space under the label; its bottom padding lifts it slightly.
    auto figure = div().flex_1().flex_row().items_center().justify_center().p_b(rem(0.375f));
    if (fr.f.loading)
        figure.child(ui::skeleton_line(56, 16, fr.f.skeleton_color).opacity(fr.pulse));
    else
        figure.child(div()
                         .id("spark-value")
                         .font_family(kFont)
                         .font_weight(500)
                         .text_size(rem(1.3125f))
                         .line_height(rem(1.5f))
                         .text_color(color)
                         .child(std::move(value)));
    // Positioned in its turn and added last, so the label and figure stay above the sparkline.
    card.child(div()
                   .relative_pos()
                   .p(rem(0.625f))
                   .flex_1()
                   .flex_col()
                   .justify_between()
                   .child(div()
                              .text_size(rem(0.71875f))
                              .font_weight(500)
                              .text_color(th.color(kTextMuted))
                              .child(label))
                   .child(std::move(figure)));
    return card;
}

}  // namespace kelmo::app::overview
