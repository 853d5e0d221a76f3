/*
 * Draws the pod's network card and the picker for the history range. The card is built from a
 * usage record alone, reusing the container meters for its volumes, and holds no state. The picker
 * writes the chosen range into the workspace's usage state and asks for a redraw. The new range is
 * not fetched here: the stored record no longer matches it, so the next ensure_pod_usage call
 * starts a fetch.
 */
#include "app/views/usage/network_usage_card.h"

#include "app/views/overview/overview_style.h"
#include "gui/text.h"
#include "app/views/usage/pod_usage_sampling.h"
#include "app/views/usage/usage_meter.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "ui/pill.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;
using namespace overview;

std::optional<Div> render_network_usage(const kube::PodUsage& u, const ui::KelmoTheme& th) {
    if (!u.network_rx && u.volumes.empty()) return std::nullopt;
    auto card = ui::inset_surface(th).id("pod-network").p(rem(0.875f)).flex_col().gap(rem(0.5625f));
    // The rates are drawn as a pair, so the row needs both of them; a record with volumes but no
    // rates still gets a card with its meters.
    if (u.network_rx && u.network_tx) {
        card.child(div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .text_size(rem(0.75f))
                       .child(div().text_color(th.color(kTextMuted)).child("Network"))
                       .child(div()
                                  .flex_row()
                                  .gap(rem(0.625f))
                                  .font_family(kMono)
                                  .text_size(rem(0.71875f))
                                  .text_color(th.color(kText))
                                  .child(div().id("net-rx").child("\u2193 " + format_bytes(*u.network_rx) + "/s"))
                                  .child(div().id("net-tx").child("\u2191 " + format_bytes(*u.network_tx) + "/s"))));
    }
    for (std::size_t i = 0; i < u.volumes.size(); ++i) {
        const auto& v = u.volumes[i];
        // A capacity of zero or less counts as unknown. The meter then shows the used bytes alone,
        // with no track and no percentage, instead of "of 0 B".
        const std::optional<double> capacity =
            v.capacity_bytes > 0 ? std::optional<double>(v.capacity_bytes) : std::nullopt;
        // The id comes from the position, so two volumes with the same label stay distinct. 512
        // MiB used of 1 GiB reads "512 MiB of 1.00 GiB" and "50%"; the empty history leaves out
        // the bar strip.
        card.child(div().id(ElementId("pod-volume", std::int64_t(i))).w_full()
                       .child(usage_meter(v.claim ? *v.claim : v.name, v.used_bytes, std::nullopt, capacity,
                                          format_bytes, {}, th.color(kCaution), th)));
    }
    return card;
}

Div usage_range_option(kube::UsageRange option, kube::UsageRange current, const ui::KelmoTheme& th,
                       Context<Workspace>& cx) {
    const bool chosen = option == current;
    auto pill = div()
                    .id(std::string("usage-range-") + kube::usage_range_label(option))
                    .p_x(rem(0.5f))
                    .h(rem(1.25f))
                    .flex_row()
                    .items_center()
                    .rounded(ui::pill_radius())
                    .cursor_pointer()
                    .font_family(kFont)
                    .text_size(rem(0.6875f))
                    .text_color(th.color(chosen ? kText : kTextMuted))
                    .font_weight(chosen ? 500 : 400)
                    .child(std::string(kube::usage_range_label(option)));
    if (chosen) pill.bg(th.color(kElevated));
    // The listener outlives this call, so it captures the option by value and reaches the state
    // through its own context.
    return std::move(pill).on_click(cx.listener([option](Workspace&, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
        pod_usage_state(c).usage_range = option;
        c.notify();
    }));
}

Div usage_range_selector(kube::UsageRange current, const ui::KelmoTheme& th, Context<Workspace>& cx) {
    auto group = div()
                     .id("usage-range")
                     .flex_row()
                     .items_center()
                     .gap(rem(0.125f))
                     .p(rem(0.125f))
                     .rounded(ui::pill_radius())
                     .bg(th.color(kFillSubtle));
    for (auto r : {kube::UsageRange::Hour, kube::UsageRange::SixHours, kube::UsageRange::Day})
        group.child(usage_range_option(r, current, th, cx));
    return group;
}

}  // namespace kelmo::app
