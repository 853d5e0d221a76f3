/*
 * Turns the flat host rows into the grid layout. host_sections cuts the rows into sections,
 * host_section draws a section's header line and its wrapping cards, and host_card draws one host
 * with its click and menu handlers. One counter is passed by reference through the cards of a
 * frame, so the staggered entrance runs on from one section into the next. The handlers hold a
 * weak handle to the workspace and their own copy of the host id, because they run after the card
 * has been built.
 */
#include "app/ssh/hosts/host_cards.h"

#include <algorithm>

#include "app/kit/host_icon_name.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "app/kit/widgets/widgets.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/identifier.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Takes 16 px to the rem, so rem_px(8) is 0.5 rem and follows the root font size.
auto rem_px(float px) { return rem(px / 16); }

template <class E, class F>
auto on_ws(const WeakEntity<SshWorkspace>& weak, F f) {
    // The closure owns its copies of the handle and of f, as both must outlive this call. The
    // result of update is dropped, so an update that fails passes silently.
    return [weak, f](const E& ev, Window& window, App&) mutable {
        (void)weak.update([&](SshWorkspace& ws, Context<SshWorkspace>& c) { f(ws, ev, window, c); });
    };
}

}  // namespace

std::vector<HostSection> host_sections(const std::vector<HostListRow>& rows) {
    std::vector<HostSection> out;
    for (const HostListRow& r : rows) {
        if (const auto* h = std::get_if<HostGroupHeader>(&r)) {
            // A collapsed group still opens a section here; no entries follow its header, so hosts
            // stays empty.
            HostSection s;
            s.label = h->label;
            // The colour is filled in for Colored alone. host_section reads it only then and gives
            // a Plain header its own faint dot.
            s.header = h->color ? HostSection::Header::Colored : HostSection::Header::Plain;
            if (h->color) s.color = *h->color;
            out.push_back(std::move(s));
            continue;
        }
        // Needed before back() below can be used. It runs at most once, when the rows start with a
        // host, as build_host_rows returns them if no listed host has a group.
        if (out.empty()) {
            HostSection s;
            s.header = HostSection::Header::None;
            out.push_back(std::move(s));
        }
        out.back().hosts.push_back(std::get<HostListEntry>(r));
    }
    return out;
}

std::map<vault::Uuid, TabStatus> host_tab_status(const std::vector<TerminalTab>& tabs) {
    std::map<vault::Uuid, TabStatus> out;
    // A connected tab wins; else the host shows its last tab's state.
    for (const TerminalTab& t : tabs) {
        if (!t.host_id) continue;
        // The first tab of a host inserts its state. A later tab overwrites it only while the
        // stored state is not connected, so a connected tab wins wherever it stands in the order.
        auto [it, fresh] = out.try_emplace(*t.host_id, t.status);
        if (!fresh && it->second.kind != TabStatus::Kind::Connected) it->second = t.status;
    }
    return out;
}

float host_card_visibility(std::size_t n, float u) {
    if (u >= 0.995f) return 1;
    // The delay repeats every 14 cards and stays at or below 13 * 0.022 = 0.286, so the division
    // below never nears zero. Card 5 at u = 0.5 has d = 0.11 and v = 0.39 / 0.89, about 0.44;
    // before its delay has passed a card stays at 0.
    const float d = static_cast<float>(n % 14) * 0.022f;
    return std::clamp((u - d) / (1 - d), 0.0f, 1.0f);
}

Div host_card(const HostListEntry& e, const HostGridFrame& frame, std::size_t& counter,
              const WeakEntity<SshWorkspace>& weak, const ui::KelmoTheme& theme) {
    // The counter is raised first, so the first card is number 1. At v = 0.44 the card is drawn at
    // opacity 0.58 with about 4.5 px of extra top margin; at v = 1 both settle to 1 and 0.
    const float v = host_card_visibility(++counter, frame.entrance);
    const bool selected = frame.selected == e.id;
    Hsla tile = ui::alpha_times(theme.color(5), 0.08f), glyph = theme.color(6);
    Div first = div().flex_row().items_center().gap(rem_px(8));
    first.child(ssh_host_icon(host_icon_name(e.icon, e.os), e.color, tile, glyph, 24));
    first.child(div()
                    .flex_1()
                    .min_w(px(0))
                    .truncate()
                    .text_size(rem(0.8125f))
                    .font_weight(500)
                    .text_color(theme.color(5))
                    .child(ui::identifier(e.title)));
    // A host without a terminal tab is missing from the map and gets no dot at all.
    if (auto it = frame.status.find(e.id); it != frame.status.end())
        first.child(div()
                        .id(ElementId("host-card-dot-" + e.id.text()))
                        .size(rem(0.4375f))
                        .rounded_full()
                        .flex_shrink_0()
                        .bg(tab_status_color(it->second, theme)));
    return div()
        .id(ElementId("host-card-" + e.id.text()))
        .w(rem(14.125f))
        .h(rem(4.875f))
        .flex_shrink_0()
        .p(rem(0.75f))
        .rounded(rem(0.6875f))
        .flex_col()
        .justify_between()
        .cursor_pointer()
        .bg(selected ? ui::alpha_times(theme.color(22), theme.dark ? 0.14f : 0.08f) : theme.color(1))
        .hover([bg = theme.color(10)](Style& s) { s.background = bg; })
        .opacity(0.25f + 0.75f * v)
        .m_t(rem_px((1 - v) * 8))
        .on_click(on_ws<ClickEvent>(weak, [id = e.id](SshWorkspace& ws, const ClickEvent& ev, Window& w,
                                                      Context<SshWorkspace>& c) {
            // A double click arrives as two events: the first, with count 1, selects the host, and
            // the second connects it.
            if (ev.click_count() >= 2) ws.connect_host(id, false, std::nullopt, w, c);
            else ws.select_host(id, c);
        }))
        .on_mouse_down(MouseButton::Right, on_ws<MouseDownEvent>(weak, [id = e.id](SshWorkspace& ws, const MouseDownEvent& ev,
                                                                                   Window& w, Context<SshWorkspace>& c) {
                           ws.open_host_menu(id, ev.position, c);
                           w.stop_propagation();
                       }))
        .child(std::move(first))
        // 78 px less 2 x 12 px padding leaves 54 px: the 24 px first line and the 18 px chips leave the target
        // a 12 px line. With the text's own line height (15 px) the three lines ran into each other.
        .child(div()
                   .truncate()
                   .flex_shrink_0()
                   .text_size(rem(0.71875f))
                   .line_height(rem(0.75f))
                   .text_color(theme.color(7))
                   .child(ui::identifier(e.target)))
        .child(ssh_tag_row(e.tags, 2, theme));
}

Div host_section(const HostSection& section, const HostGridFrame& frame, std::size_t& counter,
                 const WeakEntity<SshWorkspace>& weak, const ui::KelmoTheme& theme) {
    Div col = div().flex_col().gap(rem(0.5f));
    if (section.header != HostSection::Header::None) {
        const Hsla dot = section.header == HostSection::Header::Colored ? section.color
                                                                        : ui::alpha_times(theme.color(7), 0.6f);
        col.child(div()
                      .flex_row()
                      .items_center()
                      .gap(rem(0.5f))
                      .p_x(rem(0.25f))
                      .child(div().size(rem(0.4375f)).rounded_full().flex_shrink_0().bg(dot))
                      .child(div()
                                 .text_size(rem(0.84375f))
                                 .font_weight(600)
                                 .text_color(theme.color(5))
                                 .child(section.label)));
    }
    Div cards = div().flex_row().flex_wrap().gap(rem(0.5f));
    // Cards must be built in display order, since each call takes the next number from the shared
    // counter.
    for (const HostListEntry& e : section.hosts) cards.child(host_card(e, frame, counter, weak, theme));
    col.child(std::move(cards));
    return col;
}

}  // namespace kelmo::app
