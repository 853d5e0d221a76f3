#include "app/ssh/terminal/connect_palette.h"

#include <algorithm>
#include <chrono>

#include "app/kit/host_icon_name.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_host_icon.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/identifier.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/theme.h"
#include "ui/vault_picker.h"

namespace kelmo::app {

using namespace gui;
using Cx = Context<SshWorkspace>;

namespace {

// The picker's sheet puts its rows 36 px apart and calls them 36 high; the row's
// own description draws one 34 px high. The row's, the more specific, holds: a
// 34 px row, and its highlight, every 36 px (see render_host_picker_row).
constexpr float kRowPitch = 36;
constexpr float kRowHeight = 34;
constexpr float kHighlightHeight = 34;

DefiniteLength u(float px_at_16) { return rem(px_at_16 / 16); }

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

const vault::Host* stored_host(const SshWorkspace& ws, const vault::Uuid& id) {
    for (const auto& [item_id, item] : ws.items)
        if (item_id == id) return std::get_if<vault::Host>(&item.item);
    return nullptr;
}

}  // namespace

std::map<vault::Uuid, TabStatus> tab_status_by_host(const std::vector<TerminalTab>& tabs) {
    std::map<vault::Uuid, TabStatus> out;
    for (const TerminalTab& t : tabs) {
        if (!t.host_id) continue;
        auto [it, fresh] = out.try_emplace(*t.host_id, t.status);
        if (!fresh && it->second.kind != TabStatus::Kind::Connected) it->second = t.status;
    }
    return out;
}

// 34 px high as the row's own description gives it, where the picker's sheet
// says 36: the rows stand 36 px apart (kRowPitch), so the sheet's spacing holds.
std::optional<AnyElement> render_host_picker_row(SshWorkspace& ws, std::size_t index, const vault::Uuid& id,
                                                 const std::map<vault::Uuid, TabStatus>& statuses, Cx& cx) {
    const vault::Host* found = stored_host(ws, id);
    if (!found) return std::nullopt;
    const vault::Host host = *found;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    Hsla tile = ui::alpha_times(theme.color(5), 0.08f), glyph = theme.color(6);
    Div row = div()
                  .id(ElementId("ssh-picker-row", static_cast<std::int64_t>(index)))
                  .absolute()
                  .left(px(0))
                  .right(px(0))
                  .top(u(kRowPitch * static_cast<float>(index)))
                  .h(u(kRowHeight))
                  .p_x(u(10))
                  .flex_row()
                  .items_center()
                  .gap(u(9))
                  .rounded(u(9))
                  .cursor_pointer()
                  .hover([c = theme.color(10)](Style& s) { s.background = c; })
                  .child(ssh_host_icon(host_icon_name(host.icon, host.os), parse_hex_color(host.color), tile, glyph, 22))
                  // The label keeps up to 60 % of the row and shortens in its middle beyond that.
                  .child(div()
                             .flex_shrink_0()
                             .max_w(relative(0.6f))
                             .truncate()
                             .text_size(u(13))
                             .font_weight(500)
                             .text_color(theme.color(5))
                             .child(ui::identifier(blank(host.label) ? host.address : host.label)))
                  .child(div()
                             .flex_1()
                             .min_w(px(0))
                             .overflow_hidden()
                             .whitespace_nowrap()
                             .text_ellipsis()
                             .text_size(u(11.5f))
                             .text_color(theme.color(7))
                             .child(ui::identifier(host_target_label(host))));
    if (auto s = statuses.find(id); s != statuses.end()) row.child(ssh_round_badge(tab_status_color(s->second, theme), 7)
                      .id(ElementId("ssh-picker-dot", static_cast<std::int64_t>(index))));
    row.on_click(cx.listener([id](SshWorkspace& w, const ClickEvent&, Window& window, App&, Cx& c) {
        w.close_sheet(window, c);
        (void)w.connect_host(id, true, std::nullopt, window, c);
    }));
    return AnyElement(std::move(row));
}

namespace {

// The list shows nine rows at a time: a keyboard move past them scrolls the
// highlighted row into view, judged by the list as last drawn.
void keep_row_in_view(gui::ScrollHandle& list, std::size_t index, std::size_t count) {
    const float content = list.content_size().height, view = list.bounds().size.height;
    if (count == 0 || content <= 0 || view <= 0) return;
    const float pitch = content / static_cast<float>(count);
    const float top = pitch * static_cast<float>(index), bottom = top + pitch;
    const float at = list.offset().y;
    if (top < at) list.set_offset({list.offset().x, top});
    else if (bottom > at + view) list.set_offset({list.offset().x, bottom - view});
}

}  // namespace

void move_connect_selection(SshWorkspace& ws, int delta, Cx& cx) {
    const std::size_t n = ws.filtered_hosts().size();
    if (n == 0) return;
    const std::size_t at = std::min(ws.connect_selection, n - 1);
    ws.connect_selection = delta < 0 ? (at == 0 ? 0 : at - 1) : std::min(at + 1, n - 1);
    keep_row_in_view(ws.connect_scroll, ws.connect_selection, n);
    cx.notify();
}

AnyElement render_connect_palette_body(SshWorkspace& ws, Window& window, Cx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const auto statuses = tab_status_by_host(ws.terminal_tabs);
    const auto ids = ws.filtered_hosts();
    std::vector<AnyElement> rows;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (auto row = render_host_picker_row(ws, i, ids[i], statuses, cx)) rows.push_back(std::move(*row));

    // The rows stand in a box as high as all of them; the list scrolls it, nine rows at a time.
    Div rows_box = div().relative_pos().w_full().h(u(kRowPitch * static_cast<float>(ids.size())));
    if (!ids.empty()) {
        // Past the last match the highlight stands on the last row. Typing in the search resets it to
        // the first (the field-change rule, which this sheet's narrowing rule leaves standing): the
        // clamp serves a list that shrinks without typing.
        const float target = kRowPitch * static_cast<float>(std::min(ws.connect_selection, ids.size() - 1));
        const float top = ui::tween_value(window, ElementId("ssh-picker-sel"), target, target,
                                          ui::ease_out_quick(std::chrono::milliseconds(140)));
        rows_box.child(div()
                           .id("ssh-picker-sel")
                           .absolute()
                           .left(px(0))
                           .right(px(0))
                           .top(u(top))
                           .h(u(kHighlightHeight))
                           .rounded(u(9))
                           .bg(theme.color(10)));
    }
    for (auto& r : rows) rows_box.child(std::move(r));

    Div body = div().flex_col().gap(u(8));
    body.on_key_down(cx.listener([](SshWorkspace& w, const KeyDownEvent& e, Window& win, App&, Cx& c) {
        const bool bare = !e.keystroke.modifiers.any();
        if (!bare || (e.keystroke.key != "up" && e.keystroke.key != "down")) return;
        move_connect_selection(w, e.keystroke.key == "up" ? -1 : 1, c);
        win.stop_propagation();
    }));
    body.child(div()
                   .id("ssh-picker-search")
                   .flex_row()
                   .items_center()
                   .gap(u(10))
                   .w_full()
                   .h(u(40))
                   .p_x(u(11))
                   .rounded(ui::pill_radius())
                   .bg(theme.surface_raised)
                   .child(ui::icon("search", 15, theme.text_faint))
                   .child(div().flex_1().min_w(px(0)).child(ws.input(SshField::ConnectFilter))));
    if (ids.empty()) {
        body.child(div().p(u(12)).text_size(u(12.5f)).text_color(theme.color(7)).child("No hosts match."));
    } else {
        body.child(div()
                       .id("ssh-picker-list")
                       .w_full()
                       .max_h(u(kRowPitch * 9))
                       .track_scroll(ws.connect_scroll)
                       .overflow_y_scroll()
                       .child(std::move(rows_box)));
    }
    return AnyElement(std::move(body));
}

std::optional<SnippetMenuItem> snippet_menu_item(const vault::Uuid& id, const vault::LocalItem& item) {
    const auto* s = std::get_if<vault::Snippet>(&item.item);
    if (!s) return std::nullopt;
    std::string first = s->script.substr(0, s->script.find('\n'));
    if (s->script.find('\n') != std::string::npos && !first.empty() && first.back() == '\r') first.pop_back();
    return SnippetMenuItem{s->label, id, std::move(first)};
}

std::vector<AnyElement> snippet_menu_rows(std::vector<SnippetMenuItem> items, const ui::KelmoTheme& theme, Cx& cx) {
    std::vector<AnyElement> rows;
    for (auto& item : items) {
        const vault::Uuid id = item.id;
        rows.emplace_back(ui::menu_item_with_icon(ElementId("term-snip-" + id.text()), "code", std::move(item.label),
                                                  std::move(item.first_line), std::nullopt, false, theme)
                              .on_click(cx.listener([id](SshWorkspace& w, const ClickEvent&, Window& window, App&, Cx& c) {
                                  w.send_snippet_to_terminal(id, window, c);
                              })));
    }
    return rows;
}

}  // namespace kelmo::app
