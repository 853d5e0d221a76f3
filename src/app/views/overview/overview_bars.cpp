// The column charts: node utilisation and pods by namespace, and their
// shared loading placeholder.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "app/views/overview/overview_parts.h"
#include "app/views/overview/overview_style.h"
#include "gui/context.h"
#include "gui/text.h"
#include "ui/identifier.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"

namespace kelmo::app::overview {

using namespace gui;
using kube::ResourceKind;

namespace {

// Uneven heights, so the placeholder reads as a bar chart; they carry no data.
constexpr float kPlaceholderFills[8] = {0.46f, 0.72f, 0.34f, 0.58f, 0.81f, 0.40f, 0.64f, 0.28f};

// Follows the layout of bar_column, with a line for the value, a track with its fill and a line
// for the label, so little moves when the real bars replace it. The index wraps after eight
// columns.
Div skeleton_bar_column(std::size_t i, Hsla fill, Hsla track) {
    return div()
        .flex_1()
        .min_w(px(0))
        .h_full()
        .flex_col()
        .items_center()
        .gap(rem(0.3125f))
        .child(ui::skeleton_line(26, 10, fill))
        .child(div()
                   .flex_1()
                   .w_full()
                   .rounded(rem(0.375f))
                   .bg(track)
                   .overflow_hidden()
                   .flex_col()
                   .justify_end()
                   .child(div().w_full().h(relative(kPlaceholderFills[i % 8])).bg(fill)))
        .child(ui::skeleton_line(40, 7, fill));
}

// Uses the same row settings and gap as the two real charts; keep them in step.
Div skeleton_bar_row(std::size_t count, Hsla fill, Hsla track) {
    auto row = div().flex_1().min_h(px(0)).flex_row().gap(rem(0.625f));
    for (std::size_t i = 0; i < count; ++i) row.child(skeleton_bar_column(i, fill, track));
    return row;
}

// One column of either chart: value, track with its fill, label.
// The label is a name (a node, a namespace): shortened in its middle, keeping what parts it from the others.
Div bar_column(ElementId id, std::string value, float fraction, Hsla color, std::string label,
               const ui::KelmoTheme& th, std::size_t keep_from = gui::kNoKeptEnd,
               std::size_t keep_to = gui::kNoKeptEnd) {
    // The zero minimum width and flex_1 give the columns equal shares however long their labels
    // are. The track takes the height left between value and label, and justify_end makes the fill
    // grow from the bottom. The fraction is a share of the track, so callers must bring it into 0
    // to 1 first.
    return div()
        .id(std::move(id))
        .flex_1()
        .min_w(px(0))
        .h_full()
        .flex_col()
        .items_center()
        .gap(rem(0.3125f))
        .cursor_pointer()
        .child(div()
                   .id("bar-value")
                   .font_family(kFont)
                   .font_weight(500)
                   .text_size(rem(0.9375f))
                   .line_height(rem(1.125f))
                   .text_color(color)
                   .child(std::move(value)))
        .child(div()
                   .w_full()
                   .flex_1()
                   .rounded(rem(0.375f))
                   .bg(th.color(kElevated))
                   .overflow_hidden()
                   .flex_col()
                   .justify_end()
                   .child(div()
                              .id("bar-fill")
                              .w_full()
                              .h(relative(fraction))
                              .bg(ui::alpha_times(color, 0.28f))
                              .border_t(2)
                              .border_color(color)))
        .child(div()
                   .w_full()
                   .flex_row()
                   .justify_center()
                   .child(div()
                              .min_w(px(0))
                              .truncate()
                              .text_size(rem(0.65625f))
                              .text_color(th.color(kTextMuted))
                              .child(ui::identifier(std::move(label), keep_from, keep_to))));
}

// The title never shrinks, so in a narrow card the right-hand text is what gets cut. With
// show_right false its cell stays but is empty, which keeps a caption of zeros from showing before
// there is data.
Div chart_header(const char* title, std::string right, bool show_right, const ui::KelmoTheme& th) {
    auto sub = div().min_w(px(0)).truncate().text_size(rem(0.6875f)).text_color(th.color(kTextMuted));
    if (show_right) sub.child(std::move(right));
    return div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(rem(0.625f))
        .child(div()
                   .flex_shrink_0()
                   .font_weight(500)
                   .text_size(rem(0.84375f))
                   .text_color(th.color(kText))
                   .child(title))
        .child(std::move(sub));
}

// Both cards start from this, so side by side in a row they share its width equally.
Div chart_card(const ui::KelmoTheme& th) {
    return ui::panel_surface(th).flex_1().min_w(px(0)).p(rem(0.875f)).flex_col().gap(rem(0.625f));
}

}  // namespace

// Picks one of three bodies: bars whenever there are any, a pulsing skeleton while the first data
// loads, otherwise an empty block under the header.
Div node_utilization_card(const Frame& fr) {
    const auto& f = fr.f;
    const auto& th = fr.theme;
    auto card = chart_card(th).id("node-util").child(
        chart_header("Node Utilization", fmt::format("{} nodes \u00b7 peak mem/cpu", f.node_count), !f.empty, th));
    if (!f.node_bars.empty()) {
        auto row = div().flex_1().min_h(px(0)).flex_row().gap(rem(0.625f));
        // Cuts at the first dot, so "node-7.example.internal" becomes "node-7". Without a dot,
        // find returns npos and substr keeps the whole name. The view points into bar.name and is
        // valid only as long as the figures are.
        auto short_name = [](const NodeBar& bar) { return std::string_view(bar.name).substr(0, bar.name.find('.')); };
        std::vector<std::string_view> names;
        // The full set of short names is gathered before any column is built, since the part of a
        // label worth keeping depends on its siblings.
        for (const NodeBar& bar : f.node_bars) names.push_back(short_name(bar));
        const ui::SiblingNames siblings(std::move(names));
        for (std::size_t i = 0; i < f.node_bars.size(); ++i) {
            const NodeBar& bar = f.node_bars[i];
            const std::string label(short_name(bar));
            // A floor of 0.04 keeps an idle node's bar visible and the clamp stops it at the top
            // of the track: a peak of 2 gives 0.04, 55 gives 0.55 and 130 gives 1. The printed
            // value keeps the unclamped peak.
            auto column = bar_column(ElementId("node-bar", static_cast<std::int64_t>(i)), percent_whole(bar.peak),
                                     std::clamp(std::max(bar.peak / 100.f, 0.04f), 0.f, 1.f), bar.color, label, th,
                                     siblings.keep_from(label), siblings.keep_to(label));
            // The key is copied into the listener because a click comes after this render, when
            // the figures may be gone.
            column.on_click(fr.cx.listener([key = bar.key](Workspace& w, const ClickEvent&, Window&, App&,
                                                           WorkspaceCx& c) {
                // The view changes before the selection, so the node is selected with the Nodes
                // table already current.
                w.view = ResourceKind::Nodes;
                w.select_resource(c, key);
                c.notify();
            }));
            row.child(std::move(column));
        }
        card.child(std::move(row));
    } else if (f.loading) {
        // The pulse is applied to the whole row, so its columns fade together.
        card.child(skeleton_bar_row(8, f.skeleton_color, th.color(kElevated)).opacity(fr.pulse));
    } else {
        card.child(div());
    }
    return card;
}

// Works like the node card, with one more body: a "No pods" text for a cluster that has data but
// no pod rows.
Div pods_by_namespace_card(const Frame& fr) {
    const auto& f = fr.f;
    const auto& th = fr.theme;
    // Colours go by position in the sorted list and say nothing about health, unlike the danger
    // colour of the node bars.
    static constexpr int kPalette[6] = {kAccentSoft, kAccent, kSuccess, kCaution, kInfo, kAccentSoft};
    auto card = chart_card(th).id("ns-pods").child(
        chart_header("Pods by Namespace", namespace_pods_caption(f), !f.empty, th));
    if (f.namespace_pods.empty() && f.loading) {
        card.child(skeleton_bar_row(6, f.skeleton_color, th.color(kElevated)).opacity(fr.pulse));
    } else if (f.namespace_pods.empty() && f.no_data) {
        card.child(div());
    } else if (!f.namespace_pods.empty()) {
        auto row = div().flex_1().min_h(px(0)).flex_row().gap(rem(0.625f));
        for (std::size_t i = 0; i < f.namespace_pods.size(); ++i) {
            const auto& [ns, count] = f.namespace_pods[i];
            // Heights are relative to the largest namespace, not to the total: with a maximum of
            // 40, a count of 10 gives 0.25 and a count of 1 gives 0.025, raised to 0.08.
            // overview_figures keeps the maximum above zero, so the division holds.
            const float fraction = std::min(std::max(0.08f, static_cast<float>(count) / f.namespace_pods_max), 1.f);
            auto column = bar_column(ElementId("ns-bar", static_cast<std::int64_t>(i)), fmt::format("{}", count),
                                     fraction, th.color(kPalette[i % 6]), ns, th);
            // The init capture copies the name out of the structured binding, so the listener owns
            // it when the click comes.
            column.on_click(fr.cx.listener([ns = ns](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                // Set before set_view, so the Pods view opens with the namespace already chosen.
                w.namespace_selection = ns;
                w.set_view(c, ResourceKind::Pods);
            }));
            row.child(std::move(column));
        }
        card.child(std::move(row));
    } else {
        // Reached only when neither loading nor no_data holds, so the summary or the node list
        // shows a cluster that does exist.
        card.child(div()
                       .flex_1()
                       .flex()
                       .items_center()
                       .justify_center()
                       .text_size(rem(0.75f))
                       .text_color(th.color(kTextMuted))
                       .child("No pods"));
    }
    return card;
}

}  // namespace kelmo::app::overview
