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
#include "app/ssh/widgets/format_size.h"
#include "app/ssh/widgets/widgets.h"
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

auto rem_px(float px) { return rem(px / 16); }

const Hsla kForwarding = rgb(0x16a34a);
const Hsla kFailed = rgb(0xe5484d);
constexpr const char* kOpenProxy = "open-proxy";

// What the tunnel sheet chose beside its text fields.
struct TunnelSheetState {
    vault::ForwardKind kind = vault::ForwardKind::Local;
    std::optional<Uuid> host;
    bool auto_start = false;
};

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
    const TunnelRun* run = find_tunnel_run(ws, id);
    const bool live = run && is_live(run->status);
    const bool busy = run && is_busy(run->status);
    const bool forwarding = run && run->status == TunnelStatus::Forwarding;
    const std::optional<std::string> error =
        run && run->status == TunnelStatus::Ended ? run->error : std::optional<std::string>();
    const Hsla idle = theme.text_faint;
    const Hsla details = theme.text_muted;

    AnyElement mark = busy ? AnyElement(ui::spinner(10, idle, window))
                           : AnyElement(ssh_round_badge(forwarding ? kForwarding : error ? kFailed : idle, 8));
    Div first = div().flex_row().items_center().gap(rem_px(6)).min_w(px(0));
    first.child(div().text_size(rem(0.8125f)).font_weight(500).text_color(theme.text).whitespace_nowrap().child(f.label));
    const Hsla kind = tunnel_kind_color(f.kind, theme.dark);
    first.child(ssh_badge(std::string(forward_kind_name(f.kind)), kind.opacity(0.16f), kind));
    if (f.auto_start) first.child(ui::icon("bolt", 11, details));

    std::string via = "No host";
    if (f.host) {
        for (const auto& [item_id, item] : ws.items)
            if (item_id == *f.host && std::holds_alternative<vault::Host>(item.item)) via = ws.host_display_name(*f.host);
    }
    Div second = div().flex_row().items_center().gap(rem_px(8)).min_w(px(0)).text_size(rem(0.71875f)).text_color(details);
    second.child(div().font_family("Consolas").whitespace_nowrap().child(tunnel_route(f)));
    second.child(div().whitespace_nowrap().overflow_hidden().text_ellipsis().min_w(px(0)).child(fmt::format("via {}", via)));

    Div text = div().id("fw-text-" + key).flex_1().min_w(px(0)).flex_col().gap(rem_px(2)).child(std::move(first)).child(std::move(second));
    if (error)
        text.child(div().id("fw-error-" + key).text_size(rem(0.71875f)).text_color(kFailed).child(*error));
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

    Div action = live ? ssh_button("fw-stop-" + key, "Stop", "player-stop", SshButtonVariant::Secondary, true, theme)
                            .on_click(cx.listener(stop_then([id](SshWorkspace& s, Window&, Context<SshWorkspace>& c) {
                                stop_tunnel(s, id, c);
                            })))
                      : ssh_button("fw-start-" + key, "Start", "player-play", SshButtonVariant::Positive, true, theme)
                            .on_click(cx.listener(stop_then([id](SshWorkspace& s, Window& w, Context<SshWorkspace>& c) {
                                request_tunnel_start(s, id, w, c);
                            })));
    Div row = ssh_row("fw-" + key, theme);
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

std::optional<std::string> port_error(const SshWorkspace& ws, SshField field) {
    if (!ws.confirm_attempted) return std::nullopt;
    return validate_port(ws.field_text(field), false);
}

bool tunnel_form_incomplete(const SshWorkspace& ws, const TunnelSheetState& st) {
    if (core::trim_whitespace(ws.field_text(SshField::TunnelName)).empty() || !st.host) return true;
    if (validate_port(ws.field_text(SshField::TunnelLocalPort), false)) return true;
    if (st.kind == vault::ForwardKind::Dynamic) return false;
    return validate_host_address(ws.field_text(SshField::TunnelTargetHost)).has_value() ||
           validate_port(ws.field_text(SshField::TunnelTargetPort), false).has_value();
}

AnyElement tunnel_form(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx, const ui::KelmoTheme& theme) {
    TunnelSheetState& st = ws.extras.get<TunnelSheetState>();
    auto field = [&](const char* label, SshField f, std::optional<std::string> error) {
        return AnyElement(ssh_form_field(
            label, AnyElement(text_input_field(ws.input(f), "", std::move(error), ws.field_is_focused(f, window), theme)),
            theme));
    };
    Div kinds = div().flex_col().gap(rem_px(2));
    static constexpr std::array<std::pair<vault::ForwardKind, const char*>, 3> kKinds{{
        {vault::ForwardKind::Local, "A port on this PC reaches a service behind the host"},
        {vault::ForwardKind::Remote, "A port on the host reaches a service on this PC"},
        {vault::ForwardKind::Dynamic, "A SOCKS proxy on this PC exits through the host"},
    }};
    for (const auto& [kind, text] : kKinds) {
        const auto k = kind;
        kinds.child(ssh_option_row(fmt::format("fwd-kind-{}", static_cast<int>(k)), "arrows-exchange",
                                   tunnel_kind_color(k, theme.dark), std::string(forward_kind_name(k)),
                                   std::string(text), st.kind == k, theme)
                        .on_click(cx.listener([k](SshWorkspace& s, const ClickEvent&, Window&, App&,
                                                  Context<SshWorkspace>& c) {
                            s.extras.get<TunnelSheetState>().kind = k;
                            c.notify();
                        })));
    }
    Div hosts = div().id("fwd-hosts").flex_col().gap(rem_px(2)).max_h(rem_px(150)).overflow_y_scroll();
    bool any_host = false;
    for (const auto& [id, item] : ws.items) {
        const auto* h = std::get_if<vault::Host>(&item.item);
        if (!h) continue;
        any_host = true;
        const Uuid host = id;
        hosts.child(ssh_option_row("fwd-host-" + id.text(), "server", std::nullopt, ws.host_display_name(id),
                                   host_target_label(*h), st.host == id, theme)
                        .on_click(cx.listener([host](SshWorkspace& s, const ClickEvent&, Window&, App&,
                                                     Context<SshWorkspace>& c) {
                            s.extras.get<TunnelSheetState>().host = host;
                            c.notify();
                        })));
    }
    if (!any_host) hosts.child(sheet_row("server", "Add a host first.", theme));
    std::optional<std::string> name_error;
    if (ws.confirm_attempted && core::trim_whitespace(ws.field_text(SshField::TunnelName)).empty())
        name_error = "Enter a name.";
    Div ports = div().flex_row().gap(rem_px(10));
    ports.child(div().flex_1().child(field("Bind address", SshField::TunnelBindAddress, std::nullopt)));
    ports.child(div().w(rem_px(120)).child(field("Local port", SshField::TunnelLocalPort,
                                                port_error(ws, SshField::TunnelLocalPort))));
    Div body = div().flex_col().gap(rem(0.75f));
    body.child(field("Name", SshField::TunnelName, name_error));
    body.child(ssh_form_field("Kind", AnyElement(std::move(kinds)), theme));
    body.child(ssh_form_field("Host", AnyElement(std::move(hosts)), theme));
    body.child(std::move(ports));
    if (st.kind != vault::ForwardKind::Dynamic) {
        std::optional<std::string> target_error;
        if (ws.confirm_attempted) target_error = validate_host_address(ws.field_text(SshField::TunnelTargetHost));
        Div target = div().flex_row().gap(rem_px(10));
        target.child(div().flex_1().child(field("Destination host", SshField::TunnelTargetHost, target_error)));
        target.child(div().w(rem_px(120)).child(field("Destination port", SshField::TunnelTargetPort,
                                                      port_error(ws, SshField::TunnelTargetPort))));
        body.child(std::move(target));
    }
    body.child(div()
                   .id("fwd-auto")
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .text_size(rem_px(13))
                   .text_color(theme.text)
                   .child("Start on unlock")
                   .child(ssh_toggle("fwd-auto-switch", st.auto_start, window, theme)
                              .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window&, App&,
                                                       Context<SshWorkspace>& c) {
                                  s.dropdown.reset();
                                  TunnelSheetState& t = s.extras.get<TunnelSheetState>();
                                  t.auto_start = !t.auto_start;
                                  c.notify();
                              }))));
    return AnyElement(std::move(body));
}

}  // namespace

Hsla tunnel_kind_color(vault::ForwardKind kind, bool dark) {
    auto hsl = [](float h, float s, float l) { return hsla(h / 360.0f, s / 100.0f, l / 100.0f, 1.0f); };
    switch (kind) {
        case vault::ForwardKind::Local: return dark ? hsl(210.6f, 80.6f, 75.7f) : hsl(213.7f, 66.3f, 33.7f);
        case vault::ForwardKind::Remote: return dark ? hsl(208.4f, 81.3f, 64.3f) : hsl(210.4f, 65.3f, 47.5f);
        case vault::ForwardKind::Dynamic: return dark ? hsl(39.7f, 90.0f, 60.8f) : hsl(38.6f, 80.1f, 43.3f);
    }
    return hsl(210.6f, 80.6f, 75.7f);
}

std::vector<AnyElement> render_tunnel_rows(const std::vector<std::pair<Uuid, vault::PortForward>>& tunnels,
                                           float progress, SshWorkspace& ws, Window& window,
                                           Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<AnyElement> rows;
    rows.reserve(tunnels.size());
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
        if (!t || (ws.vault_filter && item.vault_id != *ws.vault_filter)) continue;
        ++f.total;
        if (tunnel_matches_query(query, *t)) shown.emplace_back(id, *t);
    }
    f.rows = render_tunnel_rows(shown, progress, ws, window, cx);
    const std::size_t running = live_tunnel_count(ws);
    f.id = "ssh-forwarding";
    f.title = "Port forwarding";
    f.count = running > 0 ? fmt::format("{} running", running) : std::to_string(f.total);
    f.list_id = "fw-scroll";
    f.no_match_title = "No tunnels match";
    f.empty_icon = "arrows-exchange";
    f.empty_title = "No tunnels yet";
    f.empty_text = "Reach databases and dashboards behind your hosts.";
    auto open_new = cx.listener([](SshWorkspace& s, const ClickEvent&, Window& w, App&, Context<SshWorkspace>& c) {
        open_tunnel_sheet(s, std::nullopt, w, c);
    });
    f.button = {"fw-new", "New tunnel", "plus", SshButtonVariant::Positive, open_new};
    f.empty_button = {"fw-empty", "New tunnel", "plus", SshButtonVariant::Positive, open_new};
    return render_list_frame(ws, std::move(f), cx);
}

void request_tunnel_start(SshWorkspace& ws, const Uuid& id, Window& window, Context<SshWorkspace>& cx) {
    const std::optional<vault::PortForward> tunnel = find_tunnel(ws, id);
    if (tunnel && tunnel->host && opens_proxy_to_network(*tunnel) && !open_proxy_allowed(ws, id)) {
        ws.open_sheet(OpenSheet{SshSheet::Tunnel, id, std::string(kOpenProxy)}, window, cx);
        return;
    }
    launch_tunnel(ws, id, cx);
}

void open_tunnel_sheet(SshWorkspace& ws, std::optional<Uuid> id, Window& window, Context<SshWorkspace>& cx) {
    vault::PortForward t;
    t.bind_port = 0;
    if (id)
        if (auto found = find_tunnel(ws, *id)) t = *found;
    TunnelSheetState& st = ws.extras.get<TunnelSheetState>();
    st = TunnelSheetState{t.kind, t.host, t.auto_start};
    ws.set_field_text(SshField::TunnelName, t.label, cx);
    ws.set_field_text(SshField::TunnelBindAddress, t.bind_address, cx);
    ws.set_field_text(SshField::TunnelLocalPort, t.bind_port ? std::to_string(t.bind_port) : "", cx);
    ws.set_field_text(SshField::TunnelTargetHost, t.remote_host, cx);
    ws.set_field_text(SshField::TunnelTargetPort, t.remote_port ? std::to_string(t.remote_port) : "", cx);
    ws.open_sheet(OpenSheet{SshSheet::Tunnel, id}, window, cx);
    ws.input(SshField::TunnelName).read().focus_handle().focus(window);
}

std::optional<SheetSpec> tunnel_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window,
                                              Context<SshWorkspace>& cx) {
    if (open.kind != SshSheet::Tunnel) return std::nullopt;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    if (open.target == kOpenProxy && open.item) {
        const std::optional<vault::PortForward> t = find_tunnel(ws, *open.item);
        const std::string where =
            t ? fmt::format("{}:{}", ssh::listen_address(t->bind_address), t->bind_port) : std::string("this address");
        return SheetSpec("Open a proxy to the network?")
            .with_subtitle(fmt::format("Anyone who can reach {} can use the proxy to reach the host's network.", where))
            .with_primary("Start anyway", SshButtonVariant::Danger, true)
            .with_width(440);
    }
    const bool editing = open.item.has_value();
    const TunnelSheetState& st = ws.extras.get<TunnelSheetState>();
    const bool incomplete = tunnel_form_incomplete(ws, st);
    return SheetSpec(editing ? "Edit tunnel" : "New tunnel")
        .with_body(tunnel_form(ws, window, cx, theme))
        .with_primary(editing ? "Save" : "Create", SshButtonVariant::Positive, !incomplete)
        .with_width(480);
}

bool submit_tunnel_sheet(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    if (!ws.sheet || ws.sheet->kind != SshSheet::Tunnel) return false;
    const std::optional<Uuid> id = ws.sheet->item;
    if (ws.sheet->target == kOpenProxy) {
        ws.close_sheet(window, cx);
        if (id) {
            allow_open_proxy(ws, *id);
            launch_tunnel(ws, *id, cx);
        }
        return true;
    }
    const TunnelSheetState st = ws.extras.get<TunnelSheetState>();
    ws.confirm_attempted = true;
    if (tunnel_form_incomplete(ws, st)) {
        cx.notify();
        return true;
    }
    vault::PortForward t;
    t.label = std::string(core::trim_whitespace(ws.field_text(SshField::TunnelName)));
    t.kind = st.kind;
    t.host = st.host;
    t.bind_address = std::string(core::trim_whitespace(ws.field_text(SshField::TunnelBindAddress)));
    t.bind_port = static_cast<std::uint16_t>(*parse_unsigned(ws.field_text(SshField::TunnelLocalPort), 65535));
    if (t.kind != vault::ForwardKind::Dynamic) {
        t.remote_host = std::string(core::trim_whitespace(ws.field_text(SshField::TunnelTargetHost)));
        t.remote_port = static_cast<std::uint16_t>(*parse_unsigned(ws.field_text(SshField::TunnelTargetPort), 65535));
    }
    t.auto_start = st.auto_start;
    std::optional<Uuid> target;
    if (id)
        for (const auto& [item_id, item] : ws.items)
            if (item_id == *id) target = item.vault_id;
    if (!target) target = ws.target_vault();
    ws.close_sheet(window, cx);
    if (!target) {
        cx.emit(SshNotice{"Saving the tunnel failed: the vault isn't open"});
        return true;
    }
    ws.run_vault_task("Saving the tunnel", std::nullopt,
                      [target = *target, id, t](vault::Vault& v) -> Status {
                          auto saved = save_tunnel_blocking(v, target, id, t);
                          if (!saved) return saved.error();
                          return {};
                      },
                      cx);
    return true;
}

}  // namespace kelmo::app
