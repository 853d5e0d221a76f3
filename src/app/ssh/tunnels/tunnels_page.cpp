/*
 * Draws the port forwarding page from the workspace's items and the current tunnel runs, and keeps
 * no state of its own between renders. The page filters the items down to the tunnels to show, has
 * one row built for each, and hands rows, count and texts to the shared list frame. A row joins
 * the stored tunnel with its run, looked up by id, so its mark, its button and its extra line
 * follow the run's status. Clicks go back through workspace listeners, which start or stop a
 * tunnel or open a sheet.
 */
#include "app/ssh/tunnels/tunnels_page.h"

#include <array>

#include <fmt/format.h>

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/pages/list_frame.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/ssh/tunnels/tunnel_sheet.h"
#include "app/kit/widgets/format_size.h"
#include "app/kit/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

using vault::Uuid;

// Turns a pixel size into rems on a 16 px root, so sizes follow the window's rem size: rem_px(8)
// is rem(0.5).
auto rem_px(float px) { return rem(px / 16); }

// These two status colours are the same in light and dark mode, unlike the kind colours further
// down.
const Hsla kForwarding = rgb(0x16a34a);
const Hsla kFailed = rgb(0xe5484d);
// Wraps the handler of a button that sits inside a clickable row. Propagation is stopped first;
// otherwise the same click would also reach the row's own handler and open the tunnel sheet. The
// returned lambda is not mutable, so `f` must be callable as const.
template <class F>
auto stop_then(F f) {
    return [f](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
        w.stop_propagation();
        f(ws, w, c);
    };
}

Div stat(std::string_view icon, std::string text, Hsla color) {
    return div().flex_row().items_center().gap(rem_px(3)).child(ui::icon(icon, 11, color)).child(std::move(text));
}

Div tunnel_row(const Uuid& id, const vault::PortForward& f, std::size_t index, float progress, SshWorkspace& ws,
               Window& window, Context<SshWorkspace>& cx, const ui::KelmoTheme& theme) {
    const std::string key = id.text();
    // Null when the tunnel has no run. Each flag below tests the pointer first, so such a tunnel
    // gets the idle mark and a Start button.
    const TunnelRun* run = find_tunnel_run(ws, id);
    const bool live = run && is_live(run->status);
    const bool busy = run && is_busy(run->status);
    const bool forwarding = run && run->status == TunnelStatus::Forwarding;
    // Only an ended run can give an error. One that ended without an error leaves this empty and
    // looks the same as a tunnel with no run.
    const std::optional<std::string> error =
        run && run->status == TunnelStatus::Ended ? run->error : std::optional<std::string>();
    const Hsla idle = theme.text_faint;
    const Hsla details = theme.text_muted;

    // Busy wins and shows a spinner. Otherwise the dot is green while forwarding, red after an
    // error and faint in the remaining cases.
    AnyElement mark = busy ? AnyElement(ui::spinner(10, idle, window))
                           : AnyElement(ssh_round_badge(forwarding ? kForwarding : error ? kFailed : idle, 8));
    Div first = div().flex_row().items_center().gap(rem_px(6)).min_w(px(0));
    first.child(div().text_size(rem(0.8125f)).font_weight(500).text_color(theme.text).whitespace_nowrap().child(f.label));
    const Hsla kind = tunnel_kind_color(f.kind, theme.dark);
    first.child(ssh_badge(std::string(forward_kind_name(f.kind)), kind.opacity(0.16f), kind));
    if (f.auto_start) first.child(ui::icon("bolt", 11, details));

    // Stays "No host" both when the tunnel names no host and when its host id matches no item that
    // holds a Host.
    std::string via = "No host";
    if (f.host) {
        for (const auto& [item_id, item] : ws.items)
            if (item_id == *f.host && std::holds_alternative<vault::Host>(item.item)) via = ws.host_display_name(*f.host).value_or("");
    }
    Div second = div().flex_row().items_center().gap(rem_px(8)).min_w(px(0)).text_size(rem(0.71875f)).text_color(details);
    second.child(div().font_family("Consolas").whitespace_nowrap().child(tunnel_route(f)));
    second.child(div().whitespace_nowrap().overflow_hidden().text_ellipsis().min_w(px(0)).child(fmt::format("via {}", via)));

    Div text = div().id("fw-text-" + key).flex_1().min_w(px(0)).flex_col().gap(rem_px(2)).child(std::move(first)).child(std::move(second));
    if (error)
        text.child(div().id("fw-error-" + key).text_size(rem(0.71875f)).text_color(kFailed).child(*error));
    // `forwarding` implies a run, so `run` is dereferenced below without another check. The error
    // line and this one never appear together, because they need different statuses.
    if (forwarding)
        text.child(div()
                       .id("fw-stats-" + key)
                       .flex_row()
                       .items_center()
                       .gap(rem_px(10))
                       .text_size(rem(0.71875f))
                       .text_color(details)
                       .child(stat("plug-connected", std::to_string(run->connections), details))
                       .child(stat("arrow-up", format_size(run->bytes_sent), details))
                       .child(stat("arrow-down", format_size(run->bytes_received), details)));

    // The handlers capture the id by value, not `run` or `f`: a click arrives after this render,
    // when those may no longer be valid.
    Div action = live ? ssh_button("fw-stop-" + key, "Stop", "player-stop", SshButtonVariant::Secondary, true, theme)
                            .on_click(cx.listener(stop_then([id](SshWorkspace& s, Window&, Context<SshWorkspace>& c) {
                                stop_tunnel(s, id, c);
                            })))
                      : ssh_button("fw-start-" + key, "Start", "player-play", SshButtonVariant::Positive, true, theme)
                            .on_click(cx.listener(stop_then([id](SshWorkspace& s, Window&, Context<SshWorkspace>& c) {
                                launch_tunnel(s, id, c);
                            })));
    Div row = ssh_row("fw-" + key, theme);
    // The height follows the content with 52 px as the floor, since an error or the traffic
    // figures add a third line.
    row.h(auto_length())
        .min_h(rem_px(52))
        .p_y(rem_px(8))
        .cursor_pointer()
        .on_click(cx.listener([id](SshWorkspace& s, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
            open_tunnel_sheet(s, id, w, c);
        }))
        .child(div().id("fw-mark-" + key).w(px(10)).flex_shrink_0().flex_row().justify_center().child(std::move(mark)))
        .child(std::move(text))
        .child(std::move(action))
        .child(ssh_icon_button("fw-del-" + key, "trash", theme)
                   .on_click(cx.listener(stop_then([id](SshWorkspace& s, Window& w, Context<SshWorkspace>& c) {
                       stop_tunnel(s, id, c);
                       s.open_sheet(OpenSheet{SshSheet::DeleteItem, id}, w, c);
                   }))));
    return ui::row_entrance_animation(std::move(row), index, progress);
}

}  // namespace

Hsla tunnel_kind_color(vault::ForwardKind kind, bool dark) {
    // Takes degrees and percentages and scales them to the 0 to 1 range that hsla is given: 210.6,
    // 80.6, 75.7 becomes about 0.585, 0.806, 0.757.
    auto hsl = [](float h, float s, float l) { return hsla(h / 360.0f, s / 100.0f, l / 100.0f, 1.0f); };
    switch (kind) {
        case vault::ForwardKind::Local: return dark ? hsl(210.6f, 80.6f, 75.7f) : hsl(213.7f, 66.3f, 33.7f);
        case vault::ForwardKind::Remote: return dark ? hsl(208.4f, 81.3f, 64.3f) : hsl(210.4f, 65.3f, 47.5f);
        case vault::ForwardKind::Dynamic: return dark ? hsl(39.7f, 90.0f, 60.8f) : hsl(38.6f, 80.1f, 43.3f);
    }
    // Reached only by a value that matches none of the cases; it gets the dark Local colour.
    // Without this return the function would run off its end, which is undefined behaviour.
    return hsl(210.6f, 80.6f, 75.7f);
}

std::vector<AnyElement> render_tunnel_rows(const std::vector<std::pair<Uuid, vault::PortForward>>& tunnels,
                                           float progress, SshWorkspace& ws, Window& window,
                                           Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<AnyElement> rows;
    rows.reserve(tunnels.size());
    // The index is the position among the tunnels passed in, not in the workspace's items, so a
    // filtered list still counts its rows from 0.
    for (std::size_t i = 0; i < tunnels.size(); ++i)
        rows.emplace_back(tunnel_row(tunnels[i].first, tunnels[i].second, i, progress, ws, window, cx, theme));
    return rows;
}

AnyElement render_tunnels_page(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    const std::string query = list_query(ws);
    const float progress = list_settle(ws, "ssh-fw-settle", window);
    ListFrame f;
    std::vector<std::pair<Uuid, vault::PortForward>> shown;
    for (const auto& [id, item] : ws.items) {
        const auto* t = std::get_if<vault::PortForward>(&item.item);
        // The vault filter applies before the total and the search query after it. With five
        // tunnels in the vault and two matching the query, the total is 5 and two rows are drawn.
        if (!t || (ws.vault_filter && item.vault_id != *ws.vault_filter)) continue;
        ++f.total;
        if (tunnel_matches_query(query, *t)) shown.emplace_back(id, *t);
    }
    f.rows = render_tunnel_rows(shown, progress, ws, window, cx);
    const std::size_t running = live_tunnel_count(ws);
    f.id = "ssh-forwarding";
    f.title = "Port forwarding";
    // Running tunnels take precedence over the total: two running out of five reads "2 running",
    // none running reads "5".
    f.count = running > 0 ? fmt::format("{} running", running) : std::to_string(f.total);
    f.list_id = "fw-scroll";
    f.no_match_title = "No tunnels match";
    f.empty_icon = "arrows-exchange";
    f.empty_title = "No tunnels yet";
    f.empty_text = "Reach databases and dashboards behind your hosts.";
    // Passing no id is what sets this apart from a row's click, which passes its tunnel's id. The
    // listener is copied into both buttons below, so it must not be moved into the first.
    auto open_new = cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
        open_tunnel_sheet(s, std::nullopt, w, c);
    });
    f.button = {"fw-new", "New tunnel", "plus", SshButtonVariant::Positive, open_new};
    f.empty_button = {"fw-empty", "New tunnel", "plus", SshButtonVariant::Positive, open_new};
    return render_list_frame(ws, std::move(f), window, cx);
}

}  // namespace kelmo::app
