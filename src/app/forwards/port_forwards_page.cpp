// The port-forwards page: the pod forwards of every context as rows with
// their status, route and live counters, and Copy, Benchmark, Open and Stop.
#include <fmt/format.h>

#include <chrono>

#include "app/forwards/forward_widgets.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_button.h"
#include "app/kit/widgets/ssh_card.h"
#include "app/kit/widgets/ssh_controls.h"
#include "app/kit/widgets/ssh_empty_state.h"
#include "app/kit/widgets/ssh_section_header.h"
#include "app/views/cluster_tools/cluster_tools.h"
#include "app/workspace/workspace.h"
#include "gui/async_app.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/text.h"
#include "gui/window.h"
#include "core/sleep.h"
#include "core/whitespace.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;
using SK = kube::PodForwardStatus::Kind;

namespace {

const Hsla kGreen{0.39479908f, 0.7621622f, 0.3627451f, 1.0f};
const Hsla kRed{0.99469215f, 0.7511962f, 0.5901961f, 1.0f};
const Hsla kOrange{0.09868421f, 0.7102804f, 0.41960784f, 1.0f};
const Hsla kAmber{0.13046758f, 0.91701245f, 0.527451f, 1.0f};

std::string kind_label(ResourceKind k) {
    switch (k) {
        case ResourceKind::Pods: return "Pod";
        case ResourceKind::Deployments: return "Deployment";
        case ResourceKind::DaemonSets: return "DaemonSet";
        case ResourceKind::StatefulSets: return "StatefulSet";
        case ResourceKind::ReplicaSets: return "ReplicaSet";
        case ResourceKind::Services: return "Service";
        default: return "Resource";
    }
}

Div stat_label(std::string_view icon, std::string text, const ui::KelmoTheme& th) {
    return div()
        .flex_row()
        .items_center()
        .gap(px(4))
        .text_size(rem(0.71875f))
        .text_color(th.color(7))
        .whitespace_nowrap()
        .child(ui::icon(icon, 11, th.color(7)))
        .child(std::move(text));
}

void copy_forward_url(Workspace& ws, WorkspaceCx& cx, App& app, std::uint64_t id) {
    for (const auto& f : *ws.action_dialogs.port_forwards) {
        if (f.id != id) continue;
        write_clipboard_text(app, fmt::format("http://127.0.0.1:{}", f.local_port));
        ws.copied_forward = id;
        // Cleared by copy, not by id: copying the same forward again keeps
        // the check for 1.4 s after that copy.
        const auto generation = ++ws.copied_forward_generation;
        cx.spawn([generation](WeakEntity<Workspace> self, AsyncApp) -> core::Task<> {
              co_await core::sleep_for(std::chrono::milliseconds(1400));
              self.update([&](Workspace& w, WorkspaceCx& c) {
                  if (w.copied_forward_generation != generation) return;
                  w.copied_forward.reset();
                  c.notify();
              });
          }).detach();
        cx.notify();
        return;
    }
}

AnyElement pod_forward_row(Workspace& ws, const PodForward& f, const std::string& current, const ui::KelmoTheme& th,
                           Window& window, WorkspaceCx& cx) {
    const auto& state = f.handle ? f.handle->state() : nullptr;
    const auto status = state ? state->status() : kube::PodForwardStatus{SK::Stopped, {}};
    const auto target = state ? state->current_target() : std::nullopt;
    AnyElement indicator = (status.kind == SK::Starting || status.kind == SK::Retrying)
                               ? AnyElement(ui::spinner(10, th.color(7), window))
                               : AnyElement(div().size(px(8)).rounded_full().bg(status.kind == SK::Active ? kGreen : th.color(7)));
    const Hsla badge = f.kind == ResourceKind::Pods ? th.color(23) : f.kind == ResourceKind::Services ? th.color(22) : th.color(26);
    Div name_line = div().flex_row().items_center().gap(px(6)).child(
        div().text_size(rem(0.8125f)).font_weight(500).text_color(th.text).whitespace_nowrap().child(f.name));
    name_line.child(ssh_badge(kind_label(f.kind), badge, th.text));
    // The gap sets the context apart from the namespace.
    Div where = div().flex_row().items_center().gap(px(4)).text_size(rem(0.71875f)).text_color(th.color(7)).child(f.ns);
    if (f.context != current) where.child(div().child("\u00b7 " + f.context));
    const std::string route = fmt::format("127.0.0.1:{} \u2192 {}", f.local_port,
                                          target ? fmt::format("{}:{}", target->first, target->second) : std::to_string(f.remote_port));
    Div route_line = div().flex_row().items_center().gap(px(6)).child(
        div().font_family("Consolas").text_size(rem(0.6875f)).text_color(th.color(6)).whitespace_nowrap().child(route));
    if (status.kind == SK::Retrying)
        route_line.child(div().text_size(rem(0.6875f)).text_color(kOrange).truncate().child(status.text));
    Div info = div()
                   .flex_col()
                   .gap(px(2))
                   .flex_1()
                   .min_w(px(0))
                   .child(std::move(name_line))
                   .child(std::move(where))
                   .child(std::move(route_line));
    const auto id = f.id;
    const std::string sid = std::to_string(id);
    Div stats = div().flex_row().items_center().gap(px(12));
    if (state) {
        stats.child(stat_label("plug-connected", fmt::format("{}/{}", state->active_connections.load(), state->total_connections.load()), th));
        stats.child(stat_label("arrow-up", forward_byte_count(state->bytes_to_pod.load()), th));
        stats.child(stat_label("arrow-down", forward_byte_count(state->bytes_from_pod.load()), th));
    }
    Div buttons = div().flex_row().items_center().gap(px(6));
    buttons.child(ssh_icon_button(ElementId("ka-pf-copy-" + sid), ws.copied_forward == id ? "check" : "copy", th)
                      .on_click(cx.listener([id](Workspace& w, const ClickEvent&, Window&, App& app, WorkspaceCx& c) {
                          copy_forward_url(w, c, app, id);
                      })));
    Div bench = ssh_icon_button(ElementId("ka-pf-bench-" + sid), "gauge", th).relative_pos();
    if (f.benchmark && f.benchmark->running)
        bench.child(div().id(ElementId("ka-pf-bench-dot-" + sid)).absolute().top(px(3)).right(px(3)).size(px(6)).rounded_full().bg(kAmber));
    buttons.child(std::move(bench).on_click(cx.listener([id](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
        // still opens for a forward that went meanwhile: the dialog says it was stopped
        w.open_benchmark_dialog(win, c, id);
    })));
    buttons.child(ssh_button(ElementId("ka-pf-open-" + sid), "Open", "world", SshButtonVariant::Secondary, true, th)
                      .on_click(cx.listener([id](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx&) { w.open_forward_url(id); })));
    buttons.child(ssh_button(ElementId("ka-pf-stop-" + sid), "Stop", "player-stop", SshButtonVariant::Danger, true, th)
                      .on_click(cx.listener([id](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                          w.stop_pod_forward(win, c, id);
                      })));
    return div()
        .id(ElementId("ka-pf-" + sid))
        .flex_row()
        .items_center()
        .gap(px(12))
        .p_x(px(10))
        .p_y(px(8))
        .rounded(px(8))
        .child(div().w(px(12)).flex_row().justify_center().child(std::move(indicator)))
        .child(std::move(info))
        .child(std::move(stats))
        .child(std::move(buttons));
}

std::string lower_trimmed(std::string_view s) {
    std::string out(core::trim_whitespace(s));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

bool pod_forward_matches(std::string_view filter, const PodForward& f) {
    std::string hay = fmt::format("{} {} {} {}", f.name, f.ns, f.local_port, f.remote_port);
    for (char& c : hay)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const std::string_view word : core::split_whitespace(filter))
        if (hay.find(word) == std::string::npos) return false;
    return true;
}

AnyElement Workspace::render_port_forwards_page(Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx);
    const auto& list = *action_dialogs.port_forwards;
    std::size_t active = 0;
    for (const auto& f : list)
        if (f.handle && f.handle->state()->status().kind == SK::Active) ++active;
    const std::string count = active > 0 ? fmt::format("{} active", active) : std::to_string(list.size());
    AnyElement body;
    if (list.empty()) {
        body = ssh_empty_state("arrows-exchange", "No port forwards", std::string("Start one from a pod, service or workload's menu."),
                               std::nullopt, th);
    } else {
        const std::string filter = lower_trimmed(filter_text);
        const std::string current = current_context_name();
        Div rows = div().id("ka-pf-scroll").size_full().overflow_y_scroll().p_y(rem(0.375f)).flex_col();
        std::size_t shown = 0;
        for (const auto& f : list) {
            if (!pod_forward_matches(filter, f)) continue;
            rows.child(pod_forward_row(*this, f, current, th, window, cx));
            ++shown;
        }
        if (shown == 0) body = ssh_empty_state("search", "No forwards match", std::nullopt, std::nullopt, th);
        else body = std::move(rows);
    }
    // The shared filter narrows these rows too: its field is drawn here, with
    // its clear control, so a filter typed on another page can be seen and
    // cleared, and Ctrl+F has a field to focus.
    std::vector<AnyElement> actions;
    actions.push_back(tool_filter_field(*this, cx, 220, th));
    return ssh_card(ssh_section_header("Port Forwards", count, std::move(actions), th), std::move(body), th);
}

}  // namespace kelmo::app
