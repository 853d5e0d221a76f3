// The host editor form: header with title, save mark and actions, then six
// cards of fields, pickers and switches, then the owner line. No save button:
// every change is committed by the workspace.
#include <chrono>

#include "app/ssh/editor/host_editor_pickers.h"
#include "app/kit/host_icon_name.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/widgets.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Takes sizes in px at zoom 1, where 16 px make one rem, so they scale with the root font size.
auto rem_px(float px) { return rem(px / 16); }

std::string trim(const std::string& s) { return std::string(core::trim_whitespace(s)); }

using DraftEdit = std::function<void(HostDraft&)>;

// A click that edits the open draft (when there is one), closes the dropdown and commits.
auto draft_click(Context<SshWorkspace>& cx, DraftEdit edit) {
    return cx.listener([edit](SshWorkspace& ws, const ClickEvent&, Window&, App&, Context<SshWorkspace>& c) {
        // The draft is looked up when the click arrives, not when the row was drawn. The edit must
        // come before the save below, which would otherwise commit the old values.
        if (ws.host_draft) edit(*ws.host_draft);
        ws.dropdown.reset();
        ws.save_host_editor(c);
        c.notify();
    });
}

// Idle and failed both give an empty element here; a failure's message is drawn under the header
// by render_host_editor.
AnyElement save_indicator(const HostSaveStatus& status, Window& window, App& app, const ui::KelmoTheme& theme) {
    if (std::holds_alternative<HostSaving>(status)) return AnyElement(ui::spinner(13, theme.text_faint, window));
    // The age is tested at drawing time: a save at 10.0 s still shows its check at 11.4 s and no
    // longer at 11.5 s. Both times must come from the same clock.
    if (const auto* saved = std::get_if<HostSaved>(&status);
        saved && app.now() - saved->at < std::chrono::milliseconds(1500))
        return AnyElement(div().id("editor-saved").child(ui::icon("check", 13, rgb(0x16a34a))));
    return AnyElement(div());
}

}  // namespace

AnyElement SshWorkspace::render_editor_field(SshField field, std::string_view icon, Window& window,
                                             Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    std::optional<std::string> message;
    // A new host's blank field stays quiet until text is typed into it or the form is submitted.
    // The editor form's rule would wake every blank field once any input of the new host is typed
    // into; it disagrees with the shared form-field rule, which is followed here.
    const bool shown = !host_draft || host_draft->host_id || !trim(field_text(field)).empty() || host_draft->submitted;
    if (shown)
        for (const auto& [f, m] : validate_host_editor())
            if (f == field) {
                // The first message for this field wins.
                message = m;
                break;
            }
    return AnyElement(text_input_field(input(field), icon, message, field_is_focused(field, window), theme));
}

// Works on its own copy of the draft, which may be the closed one while the panel slides out. The
// record supplies the look, pickers and switches, while the text fields and title read the live
// inputs. Handlers outlast this call, so they capture values and never a reference to `host` or
// `draft`.
AnyElement SshWorkspace::render_host_editor(HostDraft draft, Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const vault::Host& host = draft.host;
    const std::optional<vault::Uuid> host_id = draft.host_id;
    auto field = [&](const char* label, SshField f, std::string_view icon) {
        return AnyElement(ssh_form_field(label, render_editor_field(f, icon, window, cx), theme));
    };

    // The title follows the typing: the label if it has text, else the address, else a fixed text.
    // Trimming first means a label of spaces alone does not leave the title blank.
    std::string title = trim(field_text(SshField::HostLabel));
    if (title.empty()) title = trim(field_text(SshField::HostAddress));
    if (title.empty()) title = "New host";

    const std::optional<Hsla> color = parse_hex_color(host.color);
    Hsla tile = ui::alpha_times(theme.text, 0.08f), glyph = theme.text_muted;
    // The zero minimum width lets this side shrink, so a long title ends in an ellipsis and does
    // not push the buttons out.
    Div left = div().flex_row().items_center().gap(rem_px(8)).min_w(px(0));
    left.child(ssh_host_icon(host_icon_name(host.icon, host.os), color, tile, glyph, 26));
    left.child(div()
                   .id("editor-title")
                   .min_w(px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .text_size(rem_px(15.5f))
                   .font_weight(500)
                   .text_color(theme.text)
                   .child(title));
    left.child(save_indicator(save_status, window, cx.app(), theme));

    // A host that has never been saved has no id to connect to, so the button gets no click
    // handler until then.
    Div connect = ssh_button("editor-connect", "Connect", "terminal", SshButtonVariant::Positive, host_id.has_value(),
                             theme);
    if (host_id)
        connect.on_click(cx.listener([id = *host_id](SshWorkspace& ws, const ClickEvent&, Window& w, App&,
                                                     Context<SshWorkspace>& c) {
            // The save goes first so that edits still in the form are submitted before the
            // connection is asked for.
            ws.save_host_editor(c);
            ws.connect_host(id, w, c);
        }));
    // This side does not shrink; the title gives way to it.
    Div right = div().flex_row().items_center().gap(rem_px(4)).flex_shrink_0().child(std::move(connect));
    if (host_id)
        right.child(ssh_icon_button("editor-more", "dots", theme)
                        .on_click(cx.listener([id = *host_id](SshWorkspace& ws, const ClickEvent& ev, Window&, App&,
                                                              Context<SshWorkspace>& c) {
                            // Placed 200 px to the left of where the pointer was released, so the
                            // menu opens leftwards from a button near the panel's right edge.
                            ws.open_host_menu(id, Point{ev.up.position.x - 200, ev.up.position.y + 10}, c);
                        })));
    right.child(ssh_icon_button("editor-close", "x", theme)
                    .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                             Context<SshWorkspace>& c) { ws.close_host_editor(c); })));

    Div root = ui::panel_surface(theme).id("ssh-editor").size_full().flex_col().p(rem_px(14)).gap(rem_px(10));
    root.child(div()
                   .flex_row()
                   .h(rem_px(30))
                   .items_center()
                   .justify_between()
                   .gap(rem_px(8))
                   .child(std::move(left))
                   .child(std::move(right)));
    // Added to the root and not to the scroll area, so the message stays in view while the cards
    // scroll.
    if (const auto* failed = std::get_if<HostSaveFailed>(&save_status)) root.child(ssh_error_text(failed->message));

    // Card 1: the look.
    const HostLookColors look{theme.text, theme.text_muted, color};
    Div presets = div().flex_row().flex_wrap().gap(rem_px(6));
    for (const HostMark& mark : kHostMarks)
        presets.child(host_preset_tile(mark, host.icon, host.color, look)
                          .on_click(draft_click(cx, [mark](HostDraft& d) {
                              // A preset sets icon and color together, replacing whatever was
                              // picked separately before.
                              d.host.icon = std::string(mark.icon);
                              d.host.color = std::string(mark.color);
                          })));
    Div icons = div().flex_row().flex_wrap().gap(rem_px(6));
    // The first tile stands for no explicit choice: it shows the mark found from the host's OS,
    // and clicking it clears the stored icon.
    icons.child(host_icon_tile(detect_os_mark(host.os), true, host.icon, look)
                    .on_click(draft_click(cx, [](HostDraft& d) { d.host.icon.reset(); })));
    // The handler keeps `name` as a view, so the table of choices must outlive the elements. The
    // color loop below relies on the same.
    for (std::string_view name : kHostIconChoices)
        icons.child(host_icon_tile(name, false, host.icon, look)
                        .on_click(draft_click(cx, [name](HostDraft& d) { d.host.icon = std::string(name); })));
    Div colors = div().flex_row().gap(rem_px(7)).p_x(rem_px(2));
    for (std::string_view c : kHostColorChoices)
        colors.child(host_color_swatch(c, host.color).on_click(draft_click(cx, [c](HostDraft& d) {
            // Clicking the chosen swatch again clears the color, which is the way back to none.
            if (d.host.color && *d.host.color == c) d.host.color.reset();
            else d.host.color = std::string(c);
        })));
    std::vector<AnyElement> look_card;
    look_card.emplace_back(ssh_form_field(
        "Icon",
        AnyElement(div().flex_col().gap(rem_px(8)).p_x(rem_px(2)).child(std::move(presets)).child(std::move(icons))),
        theme));
    look_card.emplace_back(ssh_form_field("Color", AnyElement(std::move(colors)), theme));

    // Card 2: where and who.
    std::vector<AnyElement> target_card;
    target_card.push_back(field("Label", SshField::HostLabel, ""));
    // The port keeps a fixed width and the address takes the rest, shrinking below its content's
    // width if it must.
    target_card.emplace_back(div()
                                 .flex_row()
                                 .gap(rem_px(8))
                                 .child(div().flex_1().min_w(px(0)).flex_col().child(field("Address", SshField::HostAddress, "world")))
                                 .child(div().w(rem_px(92)).flex_shrink_0().flex_col().child(field("Port", SshField::HostPort, ""))));
    target_card.emplace_back(div()
                                 .flex_row()
                                 .gap(rem_px(8))
                                 .child(div().flex_1().min_w(px(0)).flex_col().child(field("Username", SshField::HostUser, "user")))
                                 .child(div().flex_1().min_w(px(0)).flex_col().child(field("Password", SshField::HostPassword, "lock"))));

    // Cards 3 and 4: the pickers.
    auto picker = [&](const char* label, SshDropdownKind kind, std::string_view icon, const vault::Ref& value,
                      const char* none, const std::optional<vault::Uuid>& leave_out,
                      std::function<void(HostDraft&, std::optional<vault::Uuid>)> set) {
        // A reference whose item has no name shows the same text as no reference; `!value` below
        // still tells the two apart.
        std::string text = value ? host_display_name(*value).value_or("") : std::string();
        if (text.empty()) text = none;
        // Rows are built only for the dropdown that is open, so closed pickers cost no list. `set`
        // is moved from in that branch alone.
        auto rows = dropdown == SshDropdown(kind)
                        ? host_picker_rows(*this, kind, value, leave_out, std::move(set), cx)
                        : std::vector<AnyElement>{};
        return AnyElement(ssh_form_field(
            label, host_editor_dropdown(*this, kind, icon, std::move(text), !value, std::move(rows), window, cx), theme));
    };
    // The handler sits on the whole row, so a click on the label works as well as one on the
    // switch.
    auto toggle_row = [&](const char* label, const char* switch_id, const char* row_id, bool on, DraftEdit edit) {
        return AnyElement(div()
                              .id(row_id)
                              .cursor_pointer()
                              .on_click(draft_click(cx, std::move(edit)))
                              .child(editor_toggle_row(label, switch_id, on, window, theme)));
    };
    std::vector<AnyElement> auth_card;
    auth_card.push_back(picker("Identity", SshDropdownKind::HostIdentity, "user", host.identity, "No identity",
                               std::nullopt, [](HostDraft& d, auto id) { d.host.identity = id; }));
    auth_card.push_back(picker("Key", SshDropdownKind::HostKey, "key", host.key, "No key", std::nullopt,
                               [](HostDraft& d, auto id) { d.host.key = id; }));
    // Copied so the handlers can capture them. Each writes the opposite of the value drawn, so two
    // clicks before a redraw both set the same value and do not cancel out.
    const bool cert = host.use_org_certificate, agent = host.agent_forwarding;
    auth_card.push_back(toggle_row("Use org certificate", "host-cert", "host-cert-row", cert,
                                   [cert](HostDraft& d) { d.host.use_org_certificate = !cert; }));
    std::vector<AnyElement> route_card;
    route_card.push_back(picker("Group", SshDropdownKind::HostGroup, "folder", host.group, "Ungrouped", std::nullopt,
                                [](HostDraft& d, auto id) { d.host.group = id; }));
    // The host's own id is passed as the one to leave out, so it is not offered as its own jump
    // host. A new host has no id yet and nothing to leave out.
    route_card.push_back(picker("Jump host", SshDropdownKind::HostJump, "route", host.jump_host, "Direct", host_id,
                                [](HostDraft& d, auto id) { d.host.jump_host = id; }));
    route_card.push_back(picker("Startup snippet", SshDropdownKind::HostSnippet, "code", host.startup_snippet, "None",
                                std::nullopt, [](HostDraft& d, auto id) { d.host.startup_snippet = id; }));

    // Cards 5 and 6: session settings and notes.
    std::vector<AnyElement> session_card;
    // Environment and tags are typed as lists, split at commas and line breaks when the form is
    // read back.
    session_card.push_back(field("Environment", SshField::HostEnv, ""));
    session_card.push_back(field("Keepalive (seconds)", SshField::HostKeepalive, "clock"));
    session_card.push_back(toggle_row("Agent forwarding", "host-agent", "host-agent-row", agent,
                                      [agent](HostDraft& d) { d.host.agent_forwarding = !agent; }));
    std::vector<AnyElement> notes_card;
    notes_card.push_back(field("Tags", SshField::HostTags, "tag"));
    notes_card.push_back(field("Notes", SshField::HostNotes, ""));

    // The zero basis and zero minimum height let this area be shorter than its cards. Without them
    // it would grow to fit, and the panel would overflow in place of scrolling.
    Div scroll = div()
                     .id("ssh-editor-scroll")
                     .flex_grow()
                     .flex_shrink()
                     .flex_basis(px(0))
                     .min_h(px(0))
                     .overflow_y_scroll()
                     .flex_col()
                     .gap(rem_px(8));
    // The order here is the order on screen. Looping over pointers lets each card be moved out;
    // elements of a braced list are const and would have to be copied. The card vectors are spent
    // after this.
    for (auto* card : {&look_card, &target_card, &auth_card, &route_card, &session_card, &notes_card})
        scroll.child(editor_card(theme.surface_raised, std::move(*card)));
    // The owner line is inside the scroll area, so it comes after the last card and scrolls with
    // it.
    scroll.child(div()
                     .flex_row()
                     .items_center()
                     .p(rem_px(4))
                     .gap(rem_px(6))
                     .text_size(rem_px(11.5f))
                     .text_color(theme.text_faint)
                     .child(ui::icon("shield-lock", 12, theme.text_faint))
                     .child(vault_owner_label(draft.vault_id)));
    // Added last because children are laid out in the order they are added: header, any save
    // error, then the cards.
    root.child(std::move(scroll));
    return root;
}

}  // namespace kelmo::app
