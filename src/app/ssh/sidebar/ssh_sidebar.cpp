/*
 * Builds the SSH sidebar and answers its clicks. Each render turns the fixed groups, the set of
 * collapsed ones and the current page into SidebarGroupState values, running the tweens on the
 * way, and free functions then draw headers, pill and links from those values. Clicks go back
 * through a weak workspace handle to toggle_sidebar_group or show_view, which change the state and
 * ask for a redraw. A page's label and icon are found by its enum value, a group by its position
 * in sidebar_groups.
 */
#include "app/ssh/sidebar/ssh_sidebar.h"

#include <algorithm>
#include <chrono>

#include "app/ssh/org/org_loading.h"
#include "app/ssh/org/org_state.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/terminal_focus_request.h"
#include "app/ssh/tunnels/tunnel_engine.h"

#include "core/ascii.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/scroll_area.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

// Distance between the tops of two neighbouring links: 28 px of row height plus the 1.5 px gap of
// the group body. Change either of those and this must follow, or the pill drifts off its row.
constexpr float kRowPitch = 29.5f;

// The links' own short names: two differ from the pages' titles ("Keychain", "Certificate authority").
constexpr std::array<std::string_view, 12> kLabels{
    "Hosts",   "Terminal", "Keys",   "Snippets",        "Port forwarding", "Known hosts",
    "SFTP",    "Members",  "Vaults", "Access policies", "Certificates",    "Audit log"};
// Indexed by the numeric value of SshView, as kLabels is, so both must keep the enum's order and
// gain an entry with each new page.
constexpr std::array<std::string_view, 12> kIcons{"server",  "terminal",     "key",          "code",
                                                  "arrows-exchange", "fingerprint", "folder", "users",
                                                  "shield-lock", "shield-check", "certificate", "history"};

auto rem_px(float px) { return rem(px / 16); }

struct SidebarColors {
    Hsla raised, text, dim, hover, orange;
};

// Wraps a workspace action as an event handler. It holds only a weak handle, so a row's handler
// does not keep the workspace alive, and it drops the result of the update.
template <class E, class F>
auto on_ws(const WeakEntity<SshWorkspace>& weak, F f) {
    return [weak, f](const E&, Window&, App&) mutable {
        (void)weak.update([&](SshWorkspace& ws, Context<SshWorkspace>& c) { f(ws, c); });
    };
}

Div ssh_nav_item(SshView page, SshView current, const SidebarColors& colors, const std::optional<SectionCount>& count,
                 const WeakEntity<SshWorkspace>& weak) {
    const bool here = page == current;
    const Hsla ink = here ? colors.text : colors.dim;
    Div row = div()
                  .id(ElementId("ssh-nav", static_cast<std::int64_t>(page)))
                  .relative_pos()
                  .flex_row()
                  .items_center()
                  .justify_between()
                  .h(rem_px(28))
                  .p_x(rem_px(8))
                  .rounded(ui::pill_radius())
                  .cursor_pointer()
                  .text_size(rem_px(12.5f))
                  .text_color(ink)
                  .font_weight(here ? 500 : 400)
                  .on_click(on_ws<ClickEvent>(weak, [page](SshWorkspace& ws, Context<SshWorkspace>& c) { ws.show_view(page, c); }));
    // The current link gets no hover style: the pill behind it marks it, and a hover background
    // would cover that pill.
    if (!here)
        row.hover([colors](Style& s) {
            s.background = colors.hover;
            s.text.color = colors.text;
        });
    row.child(div()
                  .flex_row()
                  .items_center()
                  .gap(rem_px(8))
                  .min_w(px(0))
                  .child(ui::icon(sidebar_icon(page), 13.5f, ink))
                  .child(div()
                             .min_w(px(0))
                             .overflow_hidden()
                             .whitespace_nowrap()
                             .text_ellipsis()
                             .child(std::string(sidebar_label(page)))));
    if (count)
        row.child(div()
                      .flex_shrink_0()
                      .font_family("Suisse Intl")
                      .text_size(rem_px(11.5f))
                      .text_color(count->attention ? colors.orange : colors.dim)
                      .child(count->text));
    return row;
}

Div ssh_sidebar_group(const SidebarGroupState& g, const SidebarColors& colors, SshView current,
                      const SshWorkspace& ws, const WeakEntity<SshWorkspace>& weak) {
    Div group = div().flex_col().gap(rem_px(3));
    // The whole header is the toggle. Its chevron points right at 0 and is turned by chevron * 90,
    // so a tween halfway at 0.5 gives 45.
    group.child(div()
                    .id(ElementId("ssh-grp-hdr", static_cast<std::int64_t>(g.index)))
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .p_y(rem_px(5))
                    .p_x(rem_px(10))
                    .rounded(ui::pill_radius())
                    .cursor_pointer()
                    .hover([h = colors.hover](Style& s) { s.background = h; })
                    .on_click(on_ws<ClickEvent>(weak, [i = g.index](SshWorkspace& w, Context<SshWorkspace>& c) {
                        w.toggle_sidebar_group(i, c);
                    }))
                    .child(div()
                               .font_family("Suisse Intl")
                               .text_size(rem_px(14))
                               .font_weight(600)
                               .text_color(colors.text)
                               .child(std::string(g.title)))
                    .child(ui::icon("chevron-right", 12, colors.dim).rotate(g.chevron * 90)));
    if (!g.expanded) return group;
    Div body = div()
                   .relative_pos()
                   .m_l(rem_px(9))
                   .p_l(rem_px(3))
                   .border_l(1)
                   .border_color(ui::alpha_times(colors.text, 0.09f))
                   .opacity(g.body)
                   .flex_col()
                   .gap(rem_px(1.5f));
    // Added before the links so that it is painted beneath them, and placed absolutely so that it
    // takes no slot in the column, which would push each link down. Its left offset matches the
    // body's padding.
    if (g.has_selection)
        body.child(div()
                       .absolute()
                       .left(rem_px(3))
                       .right(px(0))
                       .top(rem_px(g.pill_y))
                       .h(rem_px(28))
                       .rounded(ui::pill_radius())
                       .bg(colors.raised)
                       .opacity(g.pill_opacity));
    for (SshView v : g.views) body.child(ssh_nav_item(v, current, colors, ws.section_count_label(v), weak));
    group.child(std::move(body));
    return group;
}

std::size_t count_kind(const VaultItems& items, vault::ItemKind kind, const std::optional<vault::Uuid>& scope) {
    std::size_t n = 0;
    for (const auto& [id, item] : items)
        if (item.kind == kind && (!scope || item.vault_id == *scope)) ++n;
    return n;
}

}  // namespace

// The order here is the order on screen, and a group's index is also its key in
// collapsed_sidebar_groups and in the tween ids. The table is built once and shared, so the
// reference stays valid.
const std::array<SidebarGroup, 3>& sidebar_groups() {
    static const std::array<SidebarGroup, 3> groups{{
        {"Connect", {SshView::Hosts, SshView::Terminal, SshView::Forwarding, SshView::Sftp}},
        {"Keychain", {SshView::Keychain, SshView::Snippets, SshView::KnownHosts}},
        {"Organization", {SshView::Members, SshView::Vaults, SshView::Policies, SshView::Authority, SshView::Audit}},
    }};
    return groups;
}

std::string_view sidebar_label(SshView view) { return kLabels.at(static_cast<std::size_t>(view)); }
std::string_view sidebar_icon(SshView view) { return kIcons.at(static_cast<std::size_t>(view)); }

// Words may match anywhere in the text and in any order, so "prod web" finds "Web-Production"; a
// blank query matches everything.
bool sidebar_match(std::string_view query, std::string_view text) {
    const std::string q = core::ascii_lower(core::trim_whitespace(query));
    const std::string t = core::ascii_lower(text);
    std::string_view rest = q;
    while (true) {
        // After this trim the first byte belongs to a word, hence end starts at 1. A position is
        // white space when trimming there shortens the rest: for "web  db", trimming at 3 leaves 2
        // of 4 bytes, so the word is "web".
        rest = core::trim_whitespace_start(rest);
        if (rest.empty()) return true;
        // The word runs up to the next white space.
        std::size_t end = 1;
        while (end < rest.size() && core::trim_whitespace_start(rest.substr(end)).size() == rest.size() - end) ++end;
        if (t.find(rest.substr(0, end)) == std::string::npos) return false;
        rest.remove_prefix(end);
    }
}

std::vector<SidebarGroupState> SshWorkspace::sidebar_group_states(Window& window) const {
    std::vector<SidebarGroupState> out;
    const auto& groups = sidebar_groups();
    for (std::size_t j = 0; j < groups.size(); ++j) {
        SidebarGroupState g;
        g.title = groups[j].title;
        g.views = groups[j].views;
        g.index = j;
        const auto key = static_cast<std::int64_t>(j);
        // A collapsed group keeps only its title, views, index and chevron. The skipped part
        // leaves expanded and has_selection false, so neither body nor pill is drawn, even when
        // the current page is inside.
        if (collapsed_sidebar_groups.count(j)) {
            g.chevron = ui::tween_value(window, ElementId("ssh-grp-chev", key), 0, 0, ui::ease_out_quick(milliseconds(140)));
            out.push_back(std::move(g));
            continue;
        }
        g.expanded = true;
        g.chevron = ui::tween_value(window, ElementId("ssh-grp-chev", key), 1, 1, ui::ease_out_quick(milliseconds(140)));
        g.body = ui::tween_value(window, ElementId("ssh-grp-body", key), 0, 1, ui::ease_out_quick(milliseconds(140)));
        for (std::size_t l = 0; l < g.views.size(); ++l) {
            if (g.views[l] != view) continue;
            const float y = static_cast<float>(l) * kRowPitch;
            // One id for the whole group lets the pill slide between its rows. The third link, l =
            // 2, sits at 2 * 29.5 = 59.
            g.pill_y = ui::tween_value(window, ElementId("ssh-sb-pill-y", key), y, y, ui::ease_out_slide(milliseconds(190)));
            // The id differs per row, so each newly chosen link fades its own pill in from 0.
            // Group 1, row 2 gives 102; ids stay distinct while a group has at most 100 views.
            g.pill_opacity = ui::tween_value(window, ElementId("ssh-sb-pill-op", key * 100 + static_cast<std::int64_t>(l)),
                                             0, 1, ui::ease_out_quick(milliseconds(140)));
            g.has_selection = true;
            break;
        }
        out.push_back(std::move(g));
    }
    return out;
}

void SshWorkspace::toggle_sidebar_group(std::size_t index, Context<SshWorkspace>& cx) {
    if (!collapsed_sidebar_groups.erase(index)) collapsed_sidebar_groups.insert(index);
    cx.notify();
}

// Returns nothing where a page has no number to show, which leaves the link without a badge. Vault
// items are counted within vault_filter; tabs, members and policies are not narrowed by it.
std::optional<SectionCount> SshWorkspace::section_count_label(SshView page) const {
    auto count = [&](vault::ItemKind kind) { return count_kind(items, kind, vault_filter); };
    switch (page) {
        case SshView::Hosts: return SectionCount{std::to_string(count(vault::ItemKind::Host))};
        case SshView::Keychain:
            return SectionCount{std::to_string(count(vault::ItemKind::SshKey) + count(vault::ItemKind::Identity))};
        case SshView::Snippets: return SectionCount{std::to_string(count(vault::ItemKind::Snippet))};
        case SshView::KnownHosts: return SectionCount{std::to_string(count(vault::ItemKind::KnownHost))};
        case SshView::Forwarding:
            // Running tunnels take precedence over saved ones: two live give "2 on", none falls
            // back to the number of saved forwards.
            if (const std::size_t on = live_tunnel_count(*this); on > 0) return SectionCount{std::to_string(on) + " on"};
            return SectionCount{std::to_string(count(vault::ItemKind::PortForward))};
        case SshView::Terminal:
            if (terminal_tabs.empty()) return std::nullopt;
            return SectionCount{std::to_string(terminal_tabs.size()), !prompt_queue.empty()};
        case SshView::Members: {
            const OrgState* org = find_org_state(*this);
            if (!org || org->members.empty()) return std::nullopt;
            // Any status other than Confirmed counts as waiting. With 5 members and 2 of them
            // waiting the badge reads "2 to confirm" in the attention colour; once none wait it
            // reads "5".
            const auto waiting = std::count_if(org->members.begin(), org->members.end(), [](const auto& m) {
                return m.status != vault::api::MemberStatus::Confirmed;
            });
            if (waiting > 0) return SectionCount{std::to_string(waiting) + " to confirm", true};
            return SectionCount{std::to_string(org->members.size())};
        }
        case SshView::Policies: {
            const OrgState* org = find_org_state(*this);
            if (!org || org->policies.empty()) return std::nullopt;
            return SectionCount{std::to_string(org->policies.size())};
        }
        default: return std::nullopt;
    }
}

void SshWorkspace::show_view(SshView next, Context<SshWorkspace>& cx) {
    // Choosing Terminal while it is already shown changes no page, so the click is recorded as a
    // focus request instead.
    if (next == view && next == SshView::Terminal) extras.get<TerminalFocusRequest>().pending = true;
    if (next != view) {
        // Runs before close_host_editor so that the save still finds the editor's contents. A
        // switch to Hosts saves too but does not close the editor.
        save_host_editor(cx);
        // Leaving the host list parks the editor and forgets the selection.
        if (next != SshView::Hosts) close_host_editor(cx);
        dropdown.reset();
        host_menu.reset();
        set_field_text(SshField::HostFilter, "", cx);
        ++list_generation;
        view = next;
        // An organisation page shows the selected organisation as the service has it now.
        switch (next) {
            case SshView::Members:
            case SshView::Vaults:
            case SshView::Policies:
            case SshView::Authority:
            case SshView::Audit:
                load_organization(*this, cx);
                if (next == SshView::Authority) load_certificate_authority(*this, cx);
                break;
            default: break;
        }
    }
    cx.notify();
}

AnyElement SshWorkspace::render_sidebar(Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const SidebarColors colors{theme.surface_raised, theme.text, theme.text_faint, theme.fill_subtle, theme.warning};
    const auto weak = cx.weak_entity();
    // A zero basis, a zero minimum height and growth give the scroll area the panel's leftover
    // height; with a content-sized minimum it would push past the panel instead of scrolling.
    Div scroll = div()
                     .id("ssh-sidebar-scroll")
                     .flex_grow()
                     .flex_basis(px(0))
                     .min_h(px(0))
                     .overflow_y_scroll()
                     .p_y(rem_px(10))
                     .p_x(rem_px(8))
                     .flex_col()
                     .gap(rem_px(10));
    for (const auto& g : sidebar_group_states(window)) scroll.child(ssh_sidebar_group(g, colors, view, *this, weak));
    return ui::panel_surface(theme).id("ssh-sidebar").size_full().flex_shrink_0().flex_col().child(std::move(scroll));
}

}  // namespace kelmo::app
