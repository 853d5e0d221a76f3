// The "Hosts" page: header with count, search, layout switch, Import and
// New host, then the grouped rows (or an empty state).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "app/ssh/hosts/host_cards.h"
#include "app/kit/host_icon_name.h"
#include "app/ssh/hosts/host_rows.h"
#include "app/ssh/pages/list_frame.h"
#include "app/ssh/hosts/items_generation.h"
#include "app/ssh/ssh_workspace.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "app/kit/widgets/widgets.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/uniform_list.h"
#include "gui/window.h"
#include "ui/identifier.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/surfaces.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using std::chrono::milliseconds;

namespace {

// The uniform list places rows by this one height, so group headers and hosts must both be built
// exactly this tall.
constexpr float kRowHeight = 40;

Length rem_px(float px) { return rem(px / 16); }

// The defaults are the state at rest: no shift, fully opaque, no trail.
struct RowMotion {
    float offset = 0, opacity = 1, trail = 0;
};

// The staggered entrance of row `i` at list progress `u`.
RowMotion entrance(std::size_t i, float u) {
    // Close enough to the end counts as finished, so the row is drawn exactly at rest.
    if (u >= 0.995f) return {};
    // The delay depends on the row's place in the whole list, headers included, and starts over
    // every 14 rows. It is at most 0.286, so rows far down do not wait longer than those at the
    // top.
    const float d = static_cast<float>(i % 14) * 0.022f;
    // Row 13 at u = 0.5 has d = 0.286 and v = 0.214 / 0.714, about 0.3. That gives an offset of
    // 6.3 px and an opacity of 0.475. While u is below d, v is held at 0 and the row waits at 9 px
    // and opacity 0.25.
    const float v = std::max(0.0f, (u - d) / (1 - d));
    if (v > 1) return {};
    RowMotion m;
    m.offset = 9 * (1 - v);
    m.opacity = 0.25f + 0.75f * v;
    // Rises from 0 at v = 0 to 1 at v = 0.5 and falls back to 0, so the title's trail is strongest
    // halfway through the movement.
    m.trail = v < 0.995f ? std::pow(1 - std::abs(2 * v - 1), 0.7f) : 0;
    return m;
}

// Packs the last eight bytes of the group's id, most significant first, into a number for an
// element id. The empty key of "Ungrouped" gives 0.
std::int64_t group_serial(const GroupKey& key) {
    if (!key) return 0;
    std::uint64_t n = 0;
    for (std::size_t i = 8; i < 16; ++i) n = (n << 8) | key->bytes[i];
    return static_cast<std::int64_t>(n);
}

// A handler that reaches the workspace through a weak handle (rows are built after render returns).
template <class E, class F>
auto on_ws(const WeakEntity<SshWorkspace>& weak, F f) {
    // Copies of the handle and of f travel with the closure, because events arrive after the
    // function that built the row has returned.
    return [weak, f](const E& ev, Window& window, App&) mutable {
        (void)weak.update([&](SshWorkspace& ws, Context<SshWorkspace>& c) { f(ws, ev, window, c); });
    };
}

// What the rows need from one render. The list's row builder keeps a copy, and the shared pointers
// make that copy cheap while holding the rows and states alive until it runs.
struct HostListFrame {
    std::shared_ptr<const std::vector<HostListRow>> rows;
    // Two levels of optional: empty means that no group is unfolding, while a value holding an
    // empty key means that "Ungrouped" is.
    std::optional<GroupKey> last_expanded;
    float expand = 1, entrance = 1;
    std::optional<vault::Uuid> selected;
    std::shared_ptr<const std::map<vault::Uuid, TabStatus>> status;  // hosts with a terminal tab
};

// Draws one group header. Clicking it passes a copy of the group's key to toggle_host_group, and
// the number at the right is the bucket's count, which stays the same when the group is collapsed.
AnyElement group_header_row(const HostGroupHeader& h, std::size_t i, const RowMotion& m, Window& window,
                            const WeakEntity<SshWorkspace>& weak, const ui::KelmoTheme& theme) {
    const float open = h.collapsed ? 0.0f : 1.0f;
    // The animation is tied to the group and not to the row number, so the chevron keeps turning
    // smoothly when rows above it appear or vanish. At 0 it points right for a closed group; at 1
    // it is turned by 90 degrees and points down.
    const float c = ui::tween_value(window, ElementId("ssh-grp-chev", group_serial(h.key)), open, open,
                                    ui::ease_out_quick(milliseconds(140)));
    Hsla dot = h.color.value_or(ui::alpha_times(theme.text_faint, 0.6f));
    // At rest the 34 px header has 4 px above it and 2 px below, which together make kRowHeight.
    // It takes half of the entrance offset, so it moves 4.5 px where a host row moves 9.
    return div()
        .w_full()
        .h(rem_px(kRowHeight))
        .p_x(rem_px(8))
        .p_t(rem_px(4 + m.offset / 2))
        .opacity(m.opacity)
        .child(div()
                   .id(ElementId("ssh-grp", static_cast<std::int64_t>(i)))
                   .w_full()
                   .h(rem_px(34))
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .p_x(rem_px(12))
                   .rounded(rem_px(9))
                   .cursor_pointer()
                   .hover([bg = theme.fill_subtle](Style& s) { s.background = bg; })
                   .on_click(on_ws<ClickEvent>(weak, [key = h.key](SshWorkspace& ws, const ClickEvent&, Window&, Context<SshWorkspace>& c2) { ws.toggle_host_group(key, c2); }))
                   // A path longer than the list ends in "…" before the count.
                   .child(div()
                              .flex_row()
                              .items_center()
                              .gap(rem(0.5f))
                              .min_w(px(0))
                              .child(ui::icon("chevron-right", 12, theme.text_faint).rotate(c * 90))
                              .child(ssh_round_badge(dot, 7))
                              .child(ssh_trail_text(h.label, 13.5f, 600, theme.text, m.trail)
                                         .id("ssh-grp-label")
                                         .min_w(px(0))
                                         .truncate()))
                   .child(div()
                              .flex_shrink_0()
                              .p_y(rem_px(1.5f))
                              .p_x(rem_px(8))
                              .rounded(ui::pill_radius())
                              .bg(theme.surface)
                              .text_size(rem_px(11.5f))
                              .font_weight(500)
                              .text_color(theme.text_faint)
                              .child(std::to_string(h.count))));
}

// Shrink weights of the row's parts (the title's is 1).
constexpr float kGiveUpFirst = 1000;
// By flexbox rules a shortfall is shared by weight times natural width. If a 300 px main part with
// weight 1 and a 75 px date with weight 30 are 51 px too wide together, the products are 300 and
// 2250, so the main part loses 6 px and the date 45.
constexpr float kGiveUpLate = 30;

// Draws one host row by combining two movements: the entrance of the whole list, passed in as m,
// and the unfolding of a group that was just opened, taken from f. The row number i serves only
// for element ids; the handlers carry the host's id, since the number may belong to another host
// after the next change.
AnyElement host_entry_row(const HostListEntry& e, std::size_t i, const RowMotion& m, const HostListFrame& f,
                          const std::optional<UtcTime>& last, const WeakEntity<SshWorkspace>& weak, const ui::KelmoTheme& theme) {
    float w = 1, extra = 0;
    if (f.last_expanded && e.in_group) {
        const GroupKey& k = *f.last_expanded;
        // Entries under "Ungrouped" have no group id to compare, so the empty key is matched
        // against has_group.
        const bool member = k ? (e.has_group && e.group_id == *k) : !e.has_group;
        if (member) {
            // Each member starts 0.028 later than the one before, up to the eleventh; the rest
            // start together with it, so a long group does not take longer to open.
            const float kk = static_cast<float>(std::min<std::size_t>(e.index_in_group, 10)) * 0.028f;
            // For member 5 at expand = 0.5, kk is 0.14 and w is 0.36 / 0.86, about 0.42. extra is
            // then about -4.1, so the row comes down from above while it fades in.
            w = std::clamp((f.expand - kk) / (1 - kk), 0.0f, 1.0f);
            extra = -7 * (1 - w);
        }
    }
    // The shift is made with padding, so the slot keeps its 40 px and its neighbours do not move.
    // At rest there is 1.5 px above and below. With s = 9 the top gets 10.5 and the bottom 0; with
    // s = -4 the top gets 0 and the bottom 5.5. Negative padding is cut off at 0.
    const float s = std::clamp(m.offset + extra, -8.0f, 10.0f);
    const bool selected = f.selected && *f.selected == e.id;
    Div slot = div()
                   .relative_pos()
                   .w_full()
                   .h(rem_px(kRowHeight))
                   .p_l(rem_px(e.in_group ? 28 : 8))
                   .p_r(rem_px(8))
                   .p_t(rem_px(std::max(0.0f, 1.5f + s)))
                   .p_b(rem_px(std::max(0.0f, 1.5f - s)))
                   .opacity(std::clamp(m.opacity * w, 0.0f, 1.0f));
    // The guide line that ties members to their header. It runs the full 40 px so that the pieces
    // of adjoining rows meet, and stops at the middle of the last member. It sits at 20 px, left
    // of the row's own 28 px indent.
    if (e.in_group) {
        slot.child(div()
                       .absolute()
                       .left(rem_px(20))
                       .top(px(0))
                       .w(rem_px(1))
                       .h(rem_px(e.last_in_group ? 20 : 40))
                       .bg(ui::alpha_times(theme.text, 0.09f)));
    }
    Hsla tile = ui::alpha_times(theme.text, 0.08f), glyph = theme.text_muted;
    // The group name on the row is the same for every host, while the id carries the row number to
    // stay unique within the list.
    Div row = div()
                  .id(ElementId("ssh-host-row", static_cast<std::int64_t>(i)))
                  .group("ssh-host-row")
                  .size_full()
                  .flex_row()
                  .items_center()
                  .gap(rem(10.0f / 16))
                  .p_x(rem_px(12))
                  .rounded(rem_px(9))
                  .cursor_pointer()
                  .on_click(on_ws<ClickEvent>(weak, [id = e.id](SshWorkspace& ws, const ClickEvent& ev, Window& window, Context<SshWorkspace>& c2) {
                      // The first click of a double click has count 1 and selects the host, so by
                      // the time the second one connects it is already the selected row.
                      if (ev.click_count() >= 2) {
                          ws.connect_host(id, window, c2);
                      } else {
                          ws.select_host(id, c2);
                      }
                  }))
                  .on_mouse_down(MouseButton::Right,
                                 on_ws<MouseDownEvent>(weak, [id = e.id](SshWorkspace& ws, const MouseDownEvent& ev,
                                                                         Window& window, Context<SshWorkspace>& c2) {
                                     ws.open_host_menu(id, ev.position, c2);
                                     // Keeps the right press from reaching handlers further out
                                     // once the menu has been opened.
                                     window.stop_propagation();
                                 }));
    // A selected row gets no hover style, as that would replace the accent background under the
    // pointer.
    if (selected) {
        row.bg(ui::alpha_times(theme.accent, theme.dark ? 0.14f : 0.08f));
    } else {
        row.hover([bg = theme.fill_subtle](Style& st) { st.background = bg; });
    }
    row.child(ssh_host_icon(host_icon_name(e.icon, e.os), e.color, tile, glyph, 22));
    // A narrow list gives up room in this order: the tags, the date, the target, and last the title; each is
    // clipped in its own box rather than drawn over its neighbour. The main part starts from its content's width
    // (not zero) so that it keeps the title while the others shrink.
    row.child(div()
                  .flex_row()
                  .flex_shrink(1)
                  .min_w(px(0))
                  .overflow_hidden()
                  .items_baseline()
                  .gap(rem(9.0f / 16))
                  .child(div()
                             .flex_shrink_0()
                             .max_w(rem_px(260))
                             .truncate()
                             .font_family("Suisse Intl")
                             .child(ssh_trail_text(e.title, 13, selected ? 600 : 500, theme.text, m.trail)
                                        .id("ssh-host-title")
                                        .min_w(px(0))
                                        .truncate()))
                  .child(div()
                             .flex_shrink(kGiveUpFirst)
                             .min_w(px(0))
                             .truncate()
                             .text_size(rem_px(12))
                             .text_color(theme.text_faint)
                             .child(ui::identifier(e.target))));
    // The tags take only the room the title, the target and the date leave: a tag slot that shows no chip
    // gives its width back to them instead of standing empty beside a cut date.
    Div tags = div().flex_1().min_w(px(0));
    if (!e.tags.empty()) {
        // The same chips as ssh_tag_row (three and "+N"), but in a row that gives way: a fixed tag row in a
        // narrow list squeezes the date and cuts chips to slivers. The chips wrap onto lines below the one
        // shown, so a chip that does not fit is left out whole. The empty first item (its margin takes back
        // the gap) lets the first chip wrap away too.
        tags.id("ssh-host-tags")
            .flex_row()
            .flex_wrap()
            .justify_end()
            .content_start()
            .items_center()
            .gap_x(rem(0.25f))
            .gap_y(rem(0.25f))
            .h(rem_px(18))
            .overflow_hidden()
            .child(div().w(px(0)).h(rem_px(18)).m_r(rem(-0.25f)));
        // Five tags give three chips and "+2"; three tags or fewer give no "+N" chip. The number
        // counts the tags beyond the first three, not the chips that wrapped out of sight for lack
        // of room.
        const std::size_t shown = std::min<std::size_t>(3, e.tags.size());
        for (std::size_t k = 0; k < shown; ++k)
            tags.child(ssh_chip(e.tags[k], theme).id(ElementId("ssh-host-tag", static_cast<std::int64_t>(k))));
        if (e.tags.size() > shown)
            tags.child(ssh_chip("+" + std::to_string(e.tags.size() - shown), theme).id("ssh-host-tag-more"));
    }
    // Added even when the host has no tags: the empty flexible box takes up the free width and so
    // keeps the date, the status dot and the menu button at the right edge.
    row.child(std::move(tags));
    // A host without a recorded connection gets no date element, so its tags and target have that
    // room as well.
    if (last) {
        // One line, as wide as the date ("Dec 19, 2026" needs more than 62 px at this size).
        row.child(div()
                      .id("ssh-host-date")
                      .min_w(px(0))
                      .flex_shrink(kGiveUpLate)
                      .flex_row()
                      .justify_end()
                      .truncate()
                      .text_size(rem_px(11.5f))
                      .text_color(theme.text_faint)
                      .child(format_host_date(*last)));
    }
    // The slot keeps its 10 px when the host has no terminal tab, so dates and menu buttons line
    // up from row to row.
    Div status = div().w(rem_px(10)).flex_shrink_0().flex_row().justify_center();
    if (f.status)
        if (auto it = f.status->find(e.id); it != f.status->end())
            status.child(ssh_round_badge(tab_status_color(it->second, theme), 7).id("ssh-host-status"));
    row.child(std::move(status));
    // The button lies inside the clickable row. It stops both the left press and the click, so
    // that opening the menu does not also select the host or count towards a double click that
    // would connect it.
    row.child(div()
                  .id(ElementId("ssh-host-dots", static_cast<std::int64_t>(i)))
                  .size(rem_px(24))
                  .rounded(ui::pill_radius())
                  .flex()
                  .items_center()
                  .justify_center()
                  .flex_shrink_0()
                  .hover([bg = theme.fill_strong](Style& st) { st.background = bg; })
                  .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w2, App&) { w2.stop_propagation(); })
                  .on_click(on_ws<ClickEvent>(weak, [id = e.id](SshWorkspace& ws, const ClickEvent& ev, Window& window, Context<SshWorkspace>& c2) {
                      // Placed relative to where the button was released: 200 to the left, because
                      // the button is near the right edge, and 8 below. A release at (640, 300)
                      // opens the menu at (440, 308).
                      ws.open_host_menu(id, Point{ev.up.position.x - 200, ev.up.position.y + 8}, c2);
                      window.stop_propagation();
                  }))
                  .child(ui::icon("dots", 14, theme.text_faint)));
    slot.child(std::move(row));
    return slot;
}

// Draws the two layout buttons over one sliding thumb. grid is the layout in force and colours the
// icons at once, while t is the animated position between list at 0 and grid at 1.
Div layout_switch(bool grid, float t, Context<SshWorkspace>& cx, const ui::KelmoTheme& theme) {
    // The flag layout is both the value passed to set_host_layout on a click and the one compared
    // with grid to pick the stronger icon colour.
    auto option = [&](const char* icon, bool layout, bool first) {
        Div o = div()
                    .id(std::string("host-layout-") + icon)
                    .relative_pos()
                    .flex_row()
                    .size(rem(1.75f))
                    .items_center()
                    .justify_center()
                    .cursor_pointer()
                    .on_click(cx.listener([layout](SshWorkspace& ws, const ClickEvent&, Window&, App&,
                                                   Context<SshWorkspace>& c2) { ws.set_host_layout(layout, c2); }))
                    .child(ui::icon(icon, 13.5f, grid == layout ? theme.text : theme.text_faint));
        // This 2 px margin and the 28 px button make up the 30 px that the thumb travels below;
        // changing either means changing that distance too.
        if (first) o.m_r(rem(0.125f));
        return o;
    };
    // The thumb is the first child, so the icons are drawn over it. Being absolute, it takes no
    // room in the row and does not push the buttons aside.
    return div()
        .flex_row()
        .items_center()
        .p(rem(0.125f))
        .h(rem(2))
        .rounded(ui::pill_radius())
        .bg(theme.fill)
        .child(div()
                   .relative_pos()
                   .flex_row()
                   .child(div()
                              .absolute()
                              .top(px(0))
                              .left(rem_px(30 * t))
                              .size(rem(1.75f))
                              .rounded(ui::pill_radius())
                              .bg(theme.surface_raised))
                   .child(option("list", false, true))
                   .child(option("layout-grid", true, false)));
}

}  // namespace

// The rows depend on four members only: items, vault_filter, the text of the filter field and
// collapsed_groups. Hosts in collapsed groups are left out unless a search is active.
std::vector<HostListRow> SshWorkspace::grouped_hosts() const {
    HostRowQuery q;
    q.vault = vault_filter;
    q.search = input(SshField::HostFilter).read().content();
    // Borrowed, not copied. This is fine because the query does not outlive the call.
    q.collapsed = &collapsed_groups;
    return build_host_rows(items, q);
}

// Builds the page for one frame: it reads the animation values, collects what the rows need in a
// HostListFrame, and then picks one body out of skeleton, empty state, grid and list. The header
// with its search field and buttons is drawn above each of them, so a search without matches can
// still be edited.
AnyElement SshWorkspace::render_hosts(Window& window, Context<SshWorkspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const auto spec = ui::ease_out_slide(milliseconds(190));
    const float t = ui::tween_value(window, ElementId("ssh-host-layout"), prefs.grid_layout ? 1.0f : 0.0f,
                                    prefs.grid_layout ? 1.0f : 0.0f, spec);
    HostListFrame frame;
    // Runs from the start again whenever host_reorg_serial has changed, so code that reorders or
    // reshapes the list raises that number to replay the entrance.
    frame.entrance = ui::entrance_progress(window, ElementId("ssh-host-reorg"), host_reorg_serial,
                                           ui::ease_out_slide(milliseconds(250)));
    frame.expand = ui::entrance_progress(window, ElementId("ssh-host-exp"),
                                         last_expanded_group ? last_expanded_group->serial : 0,
                                         ui::ease_out_slide(milliseconds(220)));
    // The key is passed on only while the group is still unfolding. After that the field stays
    // empty and host_entry_row skips the per-member calculation.
    if (last_expanded_group && frame.expand < 0.995f) frame.last_expanded = last_expanded_group->key;
    frame.selected = selected_host;
    frame.status = std::make_shared<const std::map<vault::Uuid, TabStatus>>(host_tab_status(terminal_tabs));
    frame.rows = cached_host_rows(*this);

    const std::size_t total = count_hosts(items, vault_filter);
    // Counts the rows and not the items, so hosts in collapsed groups are missing as well as those
    // the search removed. With 12 hosts, 5 of them in a collapsed group, the header reads "7 /
    // 12"; with nothing hidden it reads "12".
    const std::size_t visible = static_cast<std::size_t>(std::count_if(
        frame.rows->begin(), frame.rows->end(), [](const HostListRow& r) { return std::holds_alternative<HostListEntry>(r); }));
    const std::string count = visible == total ? std::to_string(visible)
                                               : std::to_string(visible) + " / " + std::to_string(total);
    const bool searching = !input(SshField::HostFilter).read().content().empty();

    std::vector<AnyElement> actions;
    actions.emplace_back(ssh_search_field(input(SshField::HostFilter), 220, theme));
    actions.emplace_back(layout_switch(prefs.grid_layout, t, cx, theme));
    actions.emplace_back(ssh_button("hosts-import", "Import", "download", SshButtonVariant::Secondary, true, theme)
                             .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&,
                                                      Context<SshWorkspace>& c) { ws.import_ssh_config_hosts(w, c); })));
    actions.emplace_back(ssh_button("hosts-new", "New host", "plus", SshButtonVariant::Positive, true, theme)
                             .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&,
                                                      Context<SshWorkspace>& c) { ws.new_host(w, c); })));

    Div body = div().flex_1().min_h(px(0)).rounded(rem_px(11)).bg(theme.surface_raised).flex_col();
    // The test for the first synchronisation comes before the plain empty state; the other way
    // round, a new device would be told that there are no hosts while they are still on their way.
    if (total == 0 && first_sync_pending(*this)) {
        // The first synchronisation may still bring the hosts.
        ui::SkeletonRowShape shape;
        shape.mark_size = 28;
        shape.row_height = 52;
        shape.two_lines = true;
        body.child(ui::skeleton_card(10, shape, ui::skeleton_color(theme))
                       .id("ssh-list-skeleton")
                       .opacity(ui::skeleton_pulse(window, cx.app())));
    } else if (total == 0) {
        body.child(ssh_empty_state("server", "No hosts yet", std::string("Add one, or import your ~/.ssh/config."),
                                   AnyElement(ssh_button("hosts-empty-new", "New host", "plus",
                                                         SshButtonVariant::Positive, true, theme)
                                                  .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&,
                                                                           Window& w, App&, Context<SshWorkspace>& c) {
                                                      ws.new_host(w, c);
                                                  }))),
                                   theme));
    } else if (visible == 0 && searching) {
        // Hosts exist here, but the search left none. Without a search, no visible host means that
        // all groups are collapsed; that case goes on to the layouts below, so the headers remain
        // on screen and can be opened again.
        body.child(ssh_empty_state("search", "No hosts match", std::nullopt, std::nullopt, theme));
    } else if (prefs.grid_layout) {
        HostGridFrame grid;
        grid.selected = selected_host;
        // The grid frame holds its map by value, so this copies the states. The cards are built
        // before this function returns and need no shared ownership.
        grid.status = *frame.status;
        grid.entrance = frame.entrance;
        // Lives outside the loop so that the numbering, and with it the stagger, carries on across
        // sections.
        std::size_t counter = 0;
        const auto weak = cx.weak_entity();
        Div sections =
            div().id("ssh-host-grid").flex_1().min_h(px(0)).overflow_y_scroll().flex_col().gap(rem(0.875f)).p(rem(0.75f));
        for (const HostSection& section : host_sections(*frame.rows))
            sections.child(host_section(section, grid, counter, weak, theme));
        body.child(std::move(sections));
    } else {
        auto rows_ptr = frame.rows;
        auto weak = cx.weak_entity();
        // A copy: the list builds its rows after this render returns.
        auto connected = std::make_shared<const std::map<vault::Uuid, UtcTime>>(prefs.last_connected);
        // Unlike the grid, which builds all its cards in every render, the list asks only for the
        // range of rows it needs. The builder owns copies of the frame, the dates, the handle and
        // the theme, because the locals of this function are gone by the time it runs.
        auto list = uniform_list(
                        "ssh-host-rows", rows_ptr->size(),
                        [frame, connected, weak, theme](std::size_t begin, std::size_t end, Window& w, App&) {
                            std::vector<AnyElement> out;
                            for (std::size_t i = begin; i < end; ++i) {
                                // i counts from the top of the whole list and not from begin, so a
                                // row keeps its delay while the list scrolls.
                                const RowMotion m = entrance(i, frame.entrance);
                                // The index fits because the row count given to the list was taken
                                // from this same vector, which the captured frame keeps alive and
                                // which is const.
                                const HostListRow& r = (*frame.rows)[i];
                                if (const auto* h = std::get_if<HostGroupHeader>(&r)) {
                                    out.push_back(group_header_row(*h, i, m, w, weak, theme));
                                } else {
                                    const auto& e = std::get<HostListEntry>(r);
                                    std::optional<UtcTime> last;
                                    if (auto it = connected->find(e.id); it != connected->end()) last = it->second;
                                    out.push_back(host_entry_row(e, i, m, frame, last, weak, theme));
                                }
                            }
                            return out;
                        })
                        .row_height(kRowHeight)
                        .size_full()
                        .track_scroll(host_scroll);
        body.child(div().flex_1().min_h(px(0)).p_y(rem(0.375f)).child(std::move(list)));
    }
    return ui::panel_surface(theme)
        .id("ssh-hosts")
        .size_full()
        .flex_col()
        .p(rem(0.875f))
        .gap(rem(0.625f))
        .child(ssh_section_header("Hosts", count, std::move(actions), theme))
        .child(std::move(body));
}

// Choosing the layout already in use writes nothing and replays nothing; it only asks for a
// redraw.
void SshWorkspace::set_host_layout(bool grid, Context<SshWorkspace>& cx) {
    if (grid != prefs.grid_layout) {
        prefs.grid_layout = grid;
        // The host list's entrance replays, as the host page's own rule has it; the pages' shared settle
        // counter is left alone (only this page changes look).
        ++host_reorg_serial;
        // The new layout is set before saving. If the write fails, a notice is sent and the layout
        // still applies for the running session.
        if (auto written = serialize_ssh_prefs(prefs, prefs_path); !written)
            cx.emit(SshNotice::failure("Saving preferences failed: " + written.error().chain()));
    }
    cx.notify();
}

void SshWorkspace::toggle_host_group(const GroupKey& key, Context<SshWorkspace>& cx) {
    // erase returns 1 when the group was collapsed, so a single call both tests the state and
    // opens the group.
    if (collapsed_groups.erase(key)) {
        ++host_reorg_serial;
        // The serial is raised first and then stored with the key. Opening the same group a second
        // time therefore gives a new number, and the unfolding plays again.
        last_expanded_group = ExpandedGroup{key, host_reorg_serial};
    } else {
        collapsed_groups.insert(key);
        // Cleared even if another group is still unfolding; that group's rows then drop the extra
        // shift and keep only the list's entrance.
        last_expanded_group.reset();
        ++host_reorg_serial;
    }
    cx.notify();
}

// Replaces a menu that is already open, so there is one host menu at most. The selection is left
// as it is.
void SshWorkspace::open_host_menu(const vault::Uuid& id, Point at, Context<SshWorkspace>& cx) {
    host_menu = HostMenu{id, at};
    cx.notify();
}

// Moves by delta through the hosts in display order, across group borders. Headers are skipped,
// and so are hosts in collapsed groups, because the rows hold no entry for them.
void SshWorkspace::move_host_selection(int delta, Context<SshWorkspace>& cx) {
    const auto rows = grouped_hosts();
    std::vector<vault::Uuid> ids;
    for (const auto& r : rows)
        if (const auto* e = std::get_if<HostListEntry>(&r)) ids.push_back(e->id);
    // Without a visible host the selection stays unchanged, and the clamp below would have an
    // upper bound of -1.
    if (ids.empty()) return;
    auto it = selected_host ? std::find(ids.begin(), ids.end(), *selected_host) : ids.end();
    // Stands when nothing is selected or the selected host is not in the rows: the first host is
    // then chosen, whatever the sign of delta. Otherwise the position is clamped and does not
    // wrap; with three hosts and the last one selected, +1 gives 3, which is cut to 2.
    std::ptrdiff_t at = 0;
    if (it != ids.end())
        at = std::clamp<std::ptrdiff_t>(std::distance(ids.begin(), it) + delta, 0,
                                        static_cast<std::ptrdiff_t>(ids.size()) - 1);
    select_host(ids[static_cast<std::size_t>(at)], cx);
}

}  // namespace kelmo::app
