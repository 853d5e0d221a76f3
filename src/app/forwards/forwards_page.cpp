// The .kelmo forwards page: a row per service forward with its status,
// ports, live state and Open, Copy and Stop, and the page's buttons for
// the name rule setup and the namespace batch.
#include <fmt/format.h>

#include "app/forwards/forward_widgets.h"
#include "app/records/kelmo_forwards.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "platform/process.h"
#include "ui/icons.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;

namespace {

std::string_view kind_icon_name(ResourceKind k) {
    switch (k) {
        case ResourceKind::Pods: return "cube";
        case ResourceKind::Deployments: return "layers";
        case ResourceKind::DaemonSets: return "stack-2";
        case ResourceKind::StatefulSets: return "database";
        case ResourceKind::ReplicaSets: return "box-multiple";
        default: return "network";
    }
}

AnyElement service_forward_row(const ServiceForward& row, const ui::KelmoTheme& th, WorkspaceCx& cx) {
    const auto problem = service_forward_problem(row);
    const Hsla dot = problem ? th.danger : row.running ? th.success : th.caution;
    Div line = div().flex_row().items_center().gap(rem(0.625f)).min_w(px(0));
    line.child(div().size(rem(0.4375f)).rounded_full().bg(dot).flex_shrink_0());
    line.child(ui::icon(kind_icon_name(row.spec.kind), 14, th.text_faint));
    line.child(div()
                   .font_family("Suisse Intl")
                   .font_weight(500)
                   .text_size(rem(0.8125f))
                   .text_color(th.text)
                   .whitespace_nowrap()
                   .child(service_forward_title(row)));
    for (const auto& link : service_forward_port_links(row)) line.child(forward_port_chip(link.service_port, link.text, th));
    if (row.running && row.running->live) {
        const auto open = row.running->live->open_connections.load();
        if (open > 0) line.child(div().text_size(rem(0.71875f)).text_color(th.text_faint).child(fmt::format("{} open", open)));
        if (auto target = row.running->live->target(); target && row.spec.kind != ResourceKind::Pods)
            line.child(div()
                           .font_family("Consolas")
                           .text_size(rem(0.6875f))
                           .text_color(th.text_faint)
                           .max_w(rem(13.75f))
                           .truncate()
                           .child(*target));
    }
    if (!row.running && !problem) line.child(div().text_size(rem(0.71875f)).text_color(th.text_faint).child("Starting\u2026"));
    line.child(div().flex_1());
    const auto id = static_cast<std::int64_t>(row.id);
    if (auto url = service_forward_open_url(row)) {
        line.child(forward_action_button(ElementId("fwd-open", id), "arrow-up-right", "Open", th.fill, th.text)
                       .on_click(cx.listener([u = *url](Workspace&, const ClickEvent&, Window&, App&, WorkspaceCx&) {
                           (void)platform::open_with_default(u);
                       })));
    }
    if (auto copy = service_forward_copy_text(row)) {
        line.child(forward_icon_button(ElementId("fwd-copy", id), "copy", th)
                       .on_click(cx.listener([t = *copy](Workspace& w, const ClickEvent&, Window&, App& app, WorkspaceCx& c) {
                           write_clipboard_text(app, t);
                           w.show_toast(c, "Copied");
                       })));
    }
    line.child(forward_icon_button(ElementId("fwd-stop", id), "x", th)
                   .on_click(cx.listener([rid = row.id](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                       w.stop_service_forward(c, rid);
                   })));
    const Hsla hover = th.fill_subtle;
    Div r = div()
                .id(ElementId("fwd-row", id))
                .w_full()
                .rounded(rem(0.75f))
                .p_x(rem(0.75f))
                .p_y(rem(0.5625f))
                .flex_col()
                .gap(rem(0.1875f))
                .hover([hover](Style& s) { s.background = hover; })
                .child(std::move(line));
    if (problem)
        r.child(div().p_l(rem(2.5625f)).text_size(rem(0.71875f)).text_color(th.danger).child(*problem));
    return r;
}

}  // namespace

AnyElement Workspace::render_forwards_page(Window&, WorkspaceCx& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx);
    const auto& f = kelmo_forwards;
    Div title = div().flex_row().items_baseline().gap(rem(0.625f)).child(div()
                                                                           .font_family("Suisse Intl")
                                                                           .font_weight(500)
                                                                           .text_size(rem(1.3125f))
                                                                           .line_height(rem(1.625f))
                                                                           .text_color(th.text)
                                                                           .whitespace_nowrap()
                                                                           .child(".kelmo Forwards"));
    title.child(div().font_family("Suisse Intl").text_size(rem(0.78125f)).text_color(th.text_faint).child(std::to_string(f.rows().size())));
    Div buttons = div().flex_row().items_center().gap(rem(0.5f));
    if (!f.names_ready) {
        // The faint fill, the same as the rows' Open buttons below it.
        buttons.child(forward_action_button("fwd-helper", "world", f.setup_running ? "Waiting\u2026" : "Enable .kelmo names",
                                            th.fill, th.text)
                          .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                              w.enable_kelmo_names(c);
                          })));
    }
    if (namespace_selection) {
        // Reported with the count toast; each forward it starts still announces itself and a duplicate says
        // so, as the forward operation does for every caller (see forward_namespace).
        buttons.child(forward_action_button("fwd-ns", "plus", "Forward " + *namespace_selection, th.success, Hsla{0, 0, 1, 1})
                          .on_click(cx.listener([ns = *namespace_selection](Workspace& w, const ClickEvent&, Window&, App&,
                                                                          WorkspaceCx& c) { w.forward_namespace(c, ns); })));
    }
    Div header = div().flex_row().items_center().justify_between().gap(rem(0.75f)).child(std::move(title)).child(std::move(buttons));
    Div body = div().flex_1().min_h(px(0));
    if (!f.rows().empty()) {
        body.id("fwd-list").overflow_y_scroll().flex_col().gap(rem(0.125f));
        for (const auto& row : f.rows()) body.child(service_forward_row(row, th, cx));
    } else {
        body.flex_col()
            .items_center()
            .justify_center()
            .gap(rem(0.5f))
            .child(ui::icon("arrows-exchange", 28, th.text_faint))
            .child(div().font_family("Suisse Intl").font_weight(500).text_size(rem(0.9375f)).text_color(th.text).child("No forwards"))
            .child(div()
                       .font_family("Suisse Intl")
                       .text_size(rem(0.78125f))
                       .text_color(th.text_faint)
                       .child("Right-click a service, deployment or pod to forward it."));
    }
    return ui::panel_surface(th)
        .id("fwd-page")
        .size_full()
        .flex_col()
        .p(rem(0.875f))
        .gap(rem(0.75f))
        .child(std::move(header))
        .child(std::move(body));
}

}  // namespace kelmo::app
