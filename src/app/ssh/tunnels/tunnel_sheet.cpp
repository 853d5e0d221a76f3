/*
 * Draws the form for a port-forward tunnel, checks what was typed and hands the result to a vault
 * task. The form's values live in two places: texts in the workspace's input fields, and the kind,
 * host and auto-start choice in a `TunnelSheetState` in its extras. Opening the sheet fills both,
 * each draw reads them again, and the click handlers change the state and then ask for a redraw.
 * Submitting repeats the check that set the primary button, copies the values out, closes the
 * sheet and starts the save.
 */
#include "app/ssh/tunnels/tunnel_sheet.h"

#include <array>

#include "app/ssh/editor/form_validators.h"
#include "app/ssh/editor/host_editor_pickers.h"
#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/tunnels/tunnel_engine.h"
#include "app/kit/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/hex_color.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using vault::ForwardKind;
using vault::Uuid;

namespace {

// The order here is the order of the rows in the type dropdown.
constexpr std::array<ForwardKind, 3> kAllKinds{ForwardKind::Local, ForwardKind::Remote, ForwardKind::Dynamic};

std::string_view forward_kind_description(ForwardKind kind) {
    switch (kind) {
        case ForwardKind::Local: return "A port on this PC reaches a service behind the host";
        case ForwardKind::Remote: return "A port on the host reaches a service on this PC";
        case ForwardKind::Dynamic: return "A SOCKS proxy on this PC exits through the host";
    }
    // Reached only by a value outside the three enumerators; the option row then has an empty
    // second line.
    return "";
}

// The click handlers test this before they touch `TunnelSheetState`, so a click that arrives once
// the sheet has closed or another kind has replaced it changes nothing there.
bool tunnel_sheet_open(const SshWorkspace& ws) {
    return ws.sheet && ws.sheet->kind == SshSheet::Tunnel;
}

// Text of nothing but whitespace counts as blank, which matches the trimming done when the form is
// submitted.
bool blank(std::string_view text) { return core::trim_whitespace(text).empty(); }

// A port field's message: a typed text is checked at once, a blank one only after a confirm.
std::optional<std::string> port_message(const SshWorkspace& ws, SshField field) {
    const std::string text = ws.field_text(field);
    if (blank(text) && !ws.confirm_attempted) return std::nullopt;
    // An empty optional means the port is acceptable; a value is the message to show under the
    // field.
    return validate_port(text, false);
}

std::optional<std::string> destination_message(const SshWorkspace& ws) {
    const std::string text = ws.field_text(SshField::TunnelTargetHost);
    // An untouched new form therefore shows no error here, although `tunnel_form_invalid` already
    // reports it as invalid: that check ignores `confirm_attempted`.
    if (blank(text)) return ws.confirm_attempted ? std::optional<std::string>("Enter a host.") : std::nullopt;
    return validate_host_address(text);
}

// Text that does not parse within 0 to 65535 gives 0, so the cast to 16 bits loses nothing. The
// submit calls this after `tunnel_form_invalid` has passed.
std::uint16_t read_port(const SshWorkspace& ws, SshField field) {
    return static_cast<std::uint16_t>(parse_unsigned(ws.field_text(field), 65535).value_or(0));
}

AnyElement tunnel_form(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx, const ui::KelmoTheme& theme) {
    // A copy for this one draw. Handlers that outlive the draw must fetch the state again instead
    // of capturing `st`.
    const TunnelSheetState st = ws.extras.get<TunnelSheetState>();
    auto field = [&](const char* label, SshField f, std::optional<std::string> error) {
        return AnyElement(ssh_form_field(
            label, AnyElement(text_input_field(ws.input(f), "", std::move(error), ws.field_is_focused(f, window), theme)),
            theme));
    };
    // The wide column takes the remaining width and, with a minimum of 0, may shrink below its
    // content; the port column keeps its fixed width.
    auto pair_row = [&](AnyElement wide, AnyElement port) {
        return div()
            .flex_row()
            .gap(rem(0.625f))
            .child(div().flex_1().min_w(px(0)).flex_col().child(std::move(wide)))
            .child(div().w(rem(6.875f)).flex_shrink_0().flex_col().child(std::move(port)));
    };

    std::optional<std::string> label_error;
    if (ws.confirm_attempted && blank(ws.field_text(SshField::TunnelName))) label_error = "Enter a label.";

    std::vector<AnyElement> kind_rows;
    // Option rows are built only while this dropdown is the open one; otherwise the picker gets an
    // empty list.
    if (ws.dropdown == SshDropdown(SshDropdownKind::ForwardKind)) kind_rows = forward_kind_options(kAllKinds, st.kind, cx);
    AnyElement type = host_editor_dropdown(ws, SshDropdownKind::ForwardKind, "arrows-exchange",
                                           std::string(forward_kind_name(st.kind)), false, std::move(kind_rows), window,
                                           cx);

    std::vector<HostRow> hosts;
    // Items for which `host_row_model` gives no row are left out of the host list.
    for (const auto& [id, item] : ws.items)
        if (auto row = host_row_model(id, item)) hosts.push_back(std::move(*row));
    // Points into `hosts`, so it is set only after the list is complete: a later `push_back` could
    // move the rows and leave it dangling. With no host chosen, the empty `st.host` equals no id
    // and this stays null.
    const HostRow* chosen = nullptr;
    for (const auto& h : hosts)
        if (st.host == h.id) chosen = &h;
    std::vector<AnyElement> host_rows;
    if (ws.dropdown == SshDropdown(SshDropdownKind::ForwardHost)) host_rows = forward_host_rows(hosts, st.host, cx);
    // A host that is gone reads "Pick a host" in the normal style: the tunnel still names it.
    AnyElement through_dd = host_editor_dropdown(ws, SshDropdownKind::ForwardHost, "server",
                                                 chosen ? chosen->title : std::string("Pick a host"), !st.host,
                                                 std::move(host_rows), window, cx);
    Div through = div().flex_col().gap(rem(0.25f)).child(std::move(through_dd));
    // Tests the stored id and not `chosen`, so a tunnel whose host is gone gets no error here.
    // `tunnel_form_invalid` is likewise given `st.host.has_value()`.
    if (!st.host && ws.confirm_attempted) through.child(ssh_error_text("Pick a host"));

    Div body = div().flex_col().gap(rem(0.75f));
    body.child(field("Label", SshField::TunnelName, label_error));
    body.child(div()
                   .flex_row()
                   .gap(rem(0.625f))
                   .child(div().flex_1().min_w(px(0)).flex_col().child(ssh_form_field("Type", std::move(type), theme)))
                   .child(div().flex_1().min_w(px(0)).flex_col().child(
                       ssh_form_field("Through", AnyElement(std::move(through)), theme))));
    body.child(pair_row(field("Bind address", SshField::TunnelBindAddress, std::nullopt),
                        field("Port", SshField::TunnelLocalPort, port_message(ws, SshField::TunnelLocalPort))));
    // Hiding the two fields does not clear them: switching to Dynamic and back brings the typed
    // destination back. The check and the submit make the same exception for Dynamic, so the three
    // must change together.
    if (st.kind != ForwardKind::Dynamic)
        body.child(pair_row(field("Destination", SshField::TunnelTargetHost, destination_message(ws)),
                            field("Port", SshField::TunnelTargetPort, port_message(ws, SshField::TunnelTargetPort))));
    body.child(div()
                   .id("fwd-auto")
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .cursor_pointer()
                   .text_size(rem(0.78125f))
                   .text_color(theme.text)
                   .child("Start on unlock")
                   .child(ssh_toggle("fwd-auto-switch", st.auto_start, window, theme))
                   .on_click(cx.listener([](SshWorkspace& s, const ClickEvent&, Window&, App&, Context<SshWorkspace>& c) {
                       // A click anywhere on the row also closes an open dropdown, as choosing a
                       // kind or a host does.
                       s.dropdown.reset();
                       if (tunnel_sheet_open(s)) {
                           TunnelSheetState& t = s.extras.get<TunnelSheetState>();
                           t.auto_start = !t.auto_start;
                       }
                       c.notify();
                   })));
    return AnyElement(std::move(body));
}

}  // namespace

const TunnelSheetState* find_tunnel_sheet_state(const SshWorkspace& ws) { return ws.extras.find<TunnelSheetState>(); }

// The result becomes part of an element id, such as `fk-Dynamic`, so it must differ between kinds.
std::string_view forward_kind_id_name(ForwardKind kind) {
    switch (kind) {
        case ForwardKind::Local: return "Local";
        case ForwardKind::Remote: return "Remote";
        case ForwardKind::Dynamic: return "Dynamic";
    }
    return "Local";
}

bool tunnel_form_invalid(const SshWorkspace& ws, ForwardKind kind, bool host_chosen) {
    if (blank(ws.field_text(SshField::TunnelName)) || !host_chosen) return true;
    if (validate_port(ws.field_text(SshField::TunnelLocalPort), false)) return true;
    // A SOCKS tunnel is complete at this point: with a label, a host and a good bind port it
    // passes even if the hidden destination is blank or malformed.
    if (kind == ForwardKind::Dynamic) return false;
    return validate_host_address(ws.field_text(SshField::TunnelTargetHost)).has_value() ||
           validate_port(ws.field_text(SshField::TunnelTargetPort), false).has_value();
}

std::vector<AnyElement> forward_kind_options(std::span<const ForwardKind> kinds, ForwardKind current,
                                             Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<AnyElement> rows;
    rows.reserve(kinds.size());
    for (const ForwardKind k : kinds) {
        // The handler captures `k` by value because it runs long after this loop has ended.
        rows.emplace_back(ssh_option_row(ElementId("fk-" + std::string(forward_kind_id_name(k))), "arrows-exchange",
                                         std::nullopt, std::string(forward_kind_name(k)),
                                         std::string(forward_kind_description(k)), k == current, theme)
                              .on_click(cx.listener([k](SshWorkspace& s, const ClickEvent&, Window&, App&,
                                                        Context<SshWorkspace>& c) { choose_forward_kind(s, k, c); })));
    }
    return rows;
}

std::vector<AnyElement> forward_host_rows(const std::vector<HostRow>& hosts, const std::optional<Uuid>& chosen,
                                          Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::vector<AnyElement> rows;
    rows.reserve(hosts.size());
    for (const HostRow& h : hosts) {
        // The handler keeps its own copy of the id: `hosts` is a local list of the draw that built
        // the rows and is gone by the time of a click.
        rows.emplace_back(ssh_option_row(ElementId("fh-" + h.id.text()), h.icon, ui::parse_hex_color(h.color), h.title,
                                         h.target, chosen == h.id, theme)
                              .on_click(cx.listener([id = h.id](SshWorkspace& s, const ClickEvent&, Window&, App&,
                                                                Context<SshWorkspace>& c) { choose_forward_host(s, id, c); })));
    }
    return rows;
}

// Changes the kind alone and leaves the text fields as they are; the redraw then shows or hides
// the destination row.
void choose_forward_kind(SshWorkspace& ws, ForwardKind kind, Context<SshWorkspace>& cx) {
    ws.dropdown.reset();
    if (tunnel_sheet_open(ws)) ws.extras.get<TunnelSheetState>().kind = kind;
    cx.notify();
}

void choose_forward_host(SshWorkspace& ws, const Uuid& host, Context<SshWorkspace>& cx) {
    ws.dropdown.reset();
    if (tunnel_sheet_open(ws)) ws.extras.get<TunnelSheetState>().host = host;
    cx.notify();
}

void open_tunnel_sheet(SshWorkspace& ws, std::optional<Uuid> id, Window& window, Context<SshWorkspace>& cx) {
    vault::PortForward t;
    // Port 0 stands for "not set" and is shown as an empty field below, so a new tunnel opens
    // without a port.
    t.bind_port = 0;
    // If `find_tunnel` has nothing for the id, the form keeps the values of a new tunnel.
    if (id)
        if (auto found = find_tunnel(ws, *id)) t = *found;
    // Replaces the whole state, so no choice from an earlier sheet carries over into this one.
    ws.extras.get<TunnelSheetState>() = TunnelSheetState{t.kind, t.host, t.auto_start};
    ws.set_field_text(SshField::TunnelName, t.label, cx);
    ws.set_field_text(SshField::TunnelBindAddress, t.bind_address, cx);
    ws.set_field_text(SshField::TunnelLocalPort, t.bind_port ? std::to_string(t.bind_port) : "", cx);
    ws.set_field_text(SshField::TunnelTargetHost, t.remote_host, cx);
    ws.set_field_text(SshField::TunnelTargetPort, t.remote_port ? std::to_string(t.remote_port) : "", cx);
    // The id travels in the open sheet: it selects the title and button text, and the submit reads
    // it back to know which item is being edited.
    ws.open_sheet(OpenSheet{SshSheet::Tunnel, id}, window, cx);
    ws.input(SshField::TunnelName).read().focus_handle().focus(window);
}

std::optional<SheetSpec> tunnel_sheet_content(SshWorkspace& ws, const OpenSheet& open, Window& window,
                                              Context<SshWorkspace>& cx) {
    // An empty result tells the caller that the open sheet is of another kind.
    if (open.kind != SshSheet::Tunnel) return std::nullopt;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const bool editing = open.item.has_value();
    const TunnelSheetState& st = ws.extras.get<TunnelSheetState>();
    const bool invalid = tunnel_form_invalid(ws, st.kind, st.host.has_value());
    return SheetSpec(editing ? "Edit tunnel" : "New tunnel")
        .with_body(tunnel_form(ws, window, cx, theme))
        .with_primary(editing ? "Save" : "Create", SshButtonVariant::Positive, !invalid)
        .with_width(480);
}

// True means the confirmation was dealt with here, not that a tunnel was saved: a refused form
// also returns true and stays open.
bool submit_tunnel_sheet(SshWorkspace& ws, Window& window, Context<SshWorkspace>& cx) {
    if (!ws.sheet || ws.sheet->kind != SshSheet::Tunnel) return false;
    // The id and the state are copied first, because the sheet is closed before the save starts.
    const std::optional<Uuid> id = ws.sheet->item;
    const TunnelSheetState st = ws.extras.get<TunnelSheetState>();
    if (tunnel_form_invalid(ws, st.kind, st.host.has_value())) {
        // The redraw lets the form show its messages for blank fields, which depend on
        // `confirm_attempted`.
        cx.notify();
        return true;
    }
    vault::PortForward t;
    // Outer whitespace is dropped before storing: " db " is saved as "db".
    t.label = std::string(core::trim_whitespace(ws.field_text(SshField::TunnelName)));
    t.kind = st.kind;
    t.host = st.host;
    t.bind_address = std::string(core::trim_whitespace(ws.field_text(SshField::TunnelBindAddress)));
    t.bind_port = read_port(ws, SshField::TunnelLocalPort);
    // A SOCKS tunnel has no destination, whatever the hidden fields still hold.
    if (t.kind != ForwardKind::Dynamic) {
        t.remote_host = std::string(core::trim_whitespace(ws.field_text(SshField::TunnelTargetHost)));
        t.remote_port = read_port(ws, SshField::TunnelTargetPort);
    }
    t.auto_start = st.auto_start;
    std::optional<Uuid> target;
    // An edited tunnel is saved to the vault its item is in now. A new one, or one whose item is
    // no longer in the list, goes to the workspace's target vault.
    if (id)
        for (const auto& [item_id, item] : ws.items)
            if (item_id == *id) target = item.vault_id;
    if (!target) target = ws.target_vault();
    // An open vault without any vault to hold the tunnel: nothing to save into, the sheet stays.
    if (ws.vault && !target) {
        cx.notify();
        return true;
    }
    // The sheet closes before the outcome of the save is known, so a failed save does not bring
    // the form back.
    ws.close_sheet(window, cx);
    // The task captures copies and nothing of the sheet, so it does not depend on this function's
    // locals. The default `Uuid{}` is used only when `ws.vault` is null, since a missing target
    // with an open vault has already returned above.
    ws.run_vault_task("Saving the tunnel", std::nullopt,
                      [target = target.value_or(Uuid{}), id, t](vault::Vault& v) -> Status {
                          auto saved = save_tunnel_blocking(v, target, id, t);
                          // Only the error is passed on; the id of the saved item is not needed
                          // here.
                          if (!saved) return saved.error();
                          return {};
                      },
                      cx);
    return true;
}

}  // namespace kelmo::app
