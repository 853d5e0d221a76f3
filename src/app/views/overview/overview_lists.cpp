// The fourth row: pods needing attention and the live cluster stream.
#include <fmt/format.h>

#include "app/views/overview/overview_parts.h"
#include "app/views/overview/overview_style.h"
#include "gui/context.h"
#include "gui/text.h"
#include "ui/chips.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/identifier.h"
#include "ui/skeleton.h"
#include "ui/status_tone.h"
#include "ui/surfaces.h"

namespace kelmo::app::overview {

using namespace gui;
using kube::ResourceKind;

namespace {

// The stream's own colours, the same in both modes.
const Hsla kStreamGreen = hsla(0.41939f, 0.651064f, 0.539216f, 1.0f);
// Marks events whose status is exactly "Warning"; green serves the other events and the card's
// terminal icon.
const Hsla kStreamOrange = hsla(0.047325f, 1.0f, 0.682353f, 1.0f);

// Switches to `kind` without the resets of set_view and selects the row by key
// (a name alone can stand in several namespaces).
auto open_row(WorkspaceCx& cx, ResourceKind kind, std::string key) {
    // The key is moved into the closure as its own string, because rows are borrowed for the frame
    // and a click comes later.
    return cx.listener([kind, key = std::move(key)](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
        // The view is assigned directly, so notify is called by hand, last, once both the view and
        // the selection are in place.
        w.view = kind;
        w.select_resource(c, key);
        c.notify();
    });
}

// The index only makes the element id distinct within the list; the click selects by pod.id, so a
// reordered list still opens the right pod.
Div attention_row(std::size_t i, const kube::ResourceRow& pod, const Frame& fr) {
    const auto& th = fr.theme;
    // Gives "prod · 5m" for a pod with a namespace; a pod without one shows " · 5m".
    std::string where = fmt::format("{} \u00b7 {}", pod.ns.value_or(""), pod.age);
    if (!pod.ns) where = fmt::format(" \u00b7 {}", pod.age);
    return ui::inset_surface(th)
        .id(ElementId("attn-pod", static_cast<std::int64_t>(i)))
        .p_x(rem(0.75f))
        .p_y(rem(0.5625f))
        .flex_row()
        .items_center()
        .justify_between()
        .gap(rem(0.5f))
        .cursor_pointer()
        .hover([bg = th.color(kFillFaint)](Style& s) { s.background = bg; })
        .on_click(open_row(fr.cx, ResourceKind::Pods, pod.id))
        .child(div()
                   .min_w(px(0))
                   .flex_col()
                   .font_family(kFont)
                   .child(div()
                              .truncate()
                              .text_size(rem(0.8125f))
                              .font_weight(500)
                              .text_color(th.color(kText))
                              .child(ui::identifier(pod.name)))
                   .child(div()
                              .truncate()
                              .text_size(rem(0.71875f))
                              .text_color(th.color(kTextMuted))
                              .child(std::move(where))))
        .child(ui::status_pill(pod.status, ui::status_tone(pod.status, th), th));
}

Div attention_row_skeleton(std::size_t i, const Frame& fr) {
    const Hsla sk = fr.f.skeleton_color;
    return ui::inset_surface(fr.theme)
        .p_x(rem(0.75f))
        .h(rem(3.25f))
        .flex_row()
        .items_center()
        .justify_between()
        .gap(rem(0.5f))
        .opacity(1.f - 0.15f * static_cast<float>(i))
        .child(div()
                   .flex_1()
                   .flex_col()
                   .gap(rem(0.4375f))
                   .child(ui::skeleton_line_relative(0.7f * kSkeletonWidths[i % 9], 9, sk))
                   .child(ui::skeleton_line_relative(0.45f * kSkeletonWidths[(i + 3) % 9], 7, sk)))
        .child(ui::skeleton_line(78, 20, sk).rounded(ui::pill_radius()));
}

// The age and type columns have fixed widths, so they line up from row to row, and the message
// takes the rest on one truncated line. An event without a message shows its summary. The status
// comparison is exact and case-sensitive: "warning" would be green.
Div stream_event_row(std::size_t i, const kube::ResourceRow& event, const Frame& fr) {
    const auto& th = fr.theme;
    // Used for the message and, at 6% of its alpha, for the hover fill, so the highlight follows
    // the console's text colour.
    const Hsla console_text = th.color(kConsoleText);
    return div()
        .id(ElementId("obs-evt", static_cast<std::int64_t>(i)))
        .flex_row()
        .items_center()
        .gap(rem(0.5f))
        .p_x(rem(0.5f))
        .h(rem(1.5f))
        .flex_shrink_0()
        .line_height(rem(1))
        .rounded(rem(0.375f))
        .cursor_pointer()
        .font_family(kMono)
        .hover([bg = ui::alpha_times(console_text, 0.06f)](Style& s) { s.background = bg; })
        .on_click(open_row(fr.cx, ResourceKind::Events, event.id))
        .child(div()
                   .w(rem(2.125f))
                   .flex_shrink_0()
                   .text_size(rem(0.6875f))
                   .text_color(th.color(kConsoleMuted))
                   .child(event.age))
        .child(div()
                   .id("evt-type")
                   .w(rem(3.625f))
                   .flex_shrink_0()
                   .text_size(rem(0.6875f))
                   .text_color(event.status == "Warning" ? kStreamOrange : kStreamGreen)
                   .child(event.status))
        .child(div()
                   .flex_1()
                   .min_w(px(0))
                   .truncate()
                   .text_size(rem(0.71875f))
                   .text_color(console_text)
                   .child(event.message ? *event.message : event.summary));
}

// Repeats the height, gap and column widths of stream_event_row, so that the text lands where the
// bars were; change both together. The opacity drops by 0.1 a row, from 1.0 to 0.5 over the six
// rows stream_card asks for. The table offset of 2 starts the message bars at 0.71.
Div stream_row_skeleton(std::size_t i, Hsla color) {
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.5f))
        .p_x(rem(0.5f))
        .h(rem(1.5f))
        .flex_shrink_0()
        .opacity(1.f - 0.1f * static_cast<float>(i))
        .child(div().w(rem(2.125f)).flex_shrink_0().child(ui::skeleton_line(22, 7, color)))
        .child(div().w(rem(3.625f)).flex_shrink_0().child(ui::skeleton_line(44, 7, color)))
        .child(div().flex_1().min_w(px(0)).child(ui::skeleton_line_relative(kSkeletonWidths[(i + 2) % 9], 7, color)));
}

}  // namespace

// Picks the pill and the body in two separate chains. Both test loading first and fall through to
// the healthy state last, so a new state has to be added to both.
Div attention_card(const Frame& fr) {
    const auto& f = fr.f;
    const auto& th = fr.theme;
    auto header = div().flex_row().items_center().justify_between().gap(rem(0.625f)).child(
        div()
            .min_w(px(0))
            .truncate()
            .font_weight(500)
            .text_size(rem(0.875f))
            .text_color(th.color(kText))
            .child("Workloads Needing Attention"));
    // An empty dashboard gets no pill, since "All Healthy" would claim something about pods that
    // were not seen. The alert number is the length of the kept list, so it equals the number of
    // rows drawn below.
    if (f.loading)
        header.child(ui::skeleton_line(84, 22, f.skeleton_color).rounded(ui::pill_radius()).opacity(fr.pulse));
    else if (f.empty)
        ;
    else if (!f.attention_pods.empty())
        header.child(ui::status_pill(fmt::format("{} Alerts", f.attention_pods.size()), th.color(kDanger), th)
                         .id("attn-pill"));
    else
        header.child(ui::status_pill("All Healthy", th.color(kSuccess), th).id("attn-pill"));

    auto card = ui::panel_surface(th).id("attention").flex_1().min_w(px(0)).p(rem(1)).flex_col().gap(rem(0.75f)).child(
        std::move(header));
    // The body asks no_data where the pill asks `empty`. Either way the healthy message is reached
    // only after the cases without figures have been taken out.
    if (f.loading) {
        // The pulse sits on the container, so the rows fade in step while each keeps its own
        // fainter level.
        auto rows = div().flex_col().gap(rem(0.375f)).opacity(fr.pulse);
        for (std::size_t i = 0; i < 4; ++i) rows.child(attention_row_skeleton(i, fr));
        card.child(std::move(rows));
    } else if (f.no_data) {
        // A blank child keeps the card's place in the row without saying anything about the pods.
        card.child(div());
    } else if (!f.attention_pods.empty()) {
        auto rows = div().flex_col().gap(rem(0.375f));
        // The pointers lead into the snapshot and are followed without a null check, so the
        // snapshot must outlive this call. The rows' click handlers keep a copy of the id, not the
        // pointer.
        for (std::size_t i = 0; i < f.attention_pods.size(); ++i) rows.child(attention_row(i, *f.attention_pods[i], fr));
        card.child(std::move(rows));
    } else {
        // Reached only when nothing is loading, there is data and the attention list came out
        // empty.
        card.child(div()
                       .id("attn-healthy")
                       .flex_1()
                       .flex_col()
                       .items_center()
                       .justify_center()
                       .gap(rem(0.375f))
                       .p_y(rem(1.125f))
                       .child(ui::icon("circle-check", 22, th.color(kSuccess)))
                       .child(div()
                                  .text_size(rem(0.8125f))
                                  .font_weight(500)
                                  .text_color(th.color(kText))
                                  .child("Every pod in this cluster is healthy.")));
    }
    return card;
}

// Draws on the console colours instead of the panel's. The header link and the event rows both
// lead to the events view, but the link selects nothing.
Div stream_card(const Frame& fr) {
    const auto& f = fr.f;
    const auto& th = fr.theme;
    const Hsla console_text = th.color(kConsoleText);
    auto header =
        div()
            .flex_row()
            .items_center()
            .justify_between()
            .gap(rem(0.625f))
            .child(div()
                       .min_w(px(0))
                       .flex_row()
                       .items_center()
                       .gap(rem(0.5f))
                       .child(ui::icon("terminal", 14, kStreamGreen))
                       .child(div()
                                  .min_w(px(0))
                                  .truncate()
                                  .font_weight(500)
                                  .text_size(rem(0.875f))
                                  .text_color(console_text)
                                  .child("Live Cluster Stream")))
            .child(div()
                       .id("obs-events-link")
                       .flex_shrink_0()
                       .whitespace_nowrap()
                       .text_size(rem(0.75f))
                       .text_color(th.color(kConsoleMuted))
                       .hover([console_text](Style& s) { s.text.color = console_text; })
                       .cursor_pointer()
                       .on_click(fr.cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           // Goes through set_view and so takes its resets, unlike a click on a
                           // single event, which uses open_row.
                           w.set_view(c, ResourceKind::Events);
                       }))
                       .child("All Events \u2192"));
    // The list takes the height left under the header, and rows that do not fit are clipped, not
    // scrolled.
    auto list = div().id("obs-stream").flex_col().gap(rem(0.0625f)).flex_1().overflow_hidden();
    if (f.loading) {
        list.opacity(fr.pulse);
        // The placeholders are tinted from the console's text colour at 12%, since the figures'
        // skeleton colour belongs to the ordinary panels.
        const Hsla sk = ui::alpha_times(console_text, 0.12f);
        for (std::size_t i = 0; i < 6; ++i) list.child(stream_row_skeleton(i, sk));
    }
    // Not tied to loading: any events in the figures are added after the placeholders. With none
    // the loop adds nothing, and the list stays blank without a message.
    for (std::size_t i = 0; i < f.recent_events.size(); ++i) list.child(stream_event_row(i, *f.recent_events[i], fr));
    return ui::outlined_surface(th)
        .id("stream")
        .flex_1()
        .min_w(px(0))
        .p(rem(1))
        .flex_col()
        .gap(rem(0.625f))
        .child(std::move(header))
        .child(std::move(list));
}

}  // namespace kelmo::app::overview
