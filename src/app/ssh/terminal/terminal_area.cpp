// The terminal view of the SSH mode: the dark card with the strip of tabs
// and the active tab's terminal, its corner overlay, or the empty state.
#include <algorithm>
#include <span>

#include "app/ssh/ssh_workspace.h"
#include "app/ssh/modal/dropdown_menu.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/transfer_cards_room.h"
#include "app/ssh/terminal/connect_palette.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "app/ssh/terminal/tab_chip_width.h"
#include "app/kit/widgets/widgets.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/drag.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/place_recorder.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using Cx = Context<SshWorkspace>;

namespace {

// One spring for every motion of the strip: slots, opening, content width and indicator, so they
// move in step.
constexpr float kStiffness = 420, kDamping = 22.5f;
constexpr float kTabHeight = 30;
// Names under which place_recorder stores an element's bounds while drawing. This code reads them
// back on a later frame, so each name must be the same at both ends.
constexpr std::string_view kStripPlace = "kelmo-ssh-tab-strip-place";
constexpr std::string_view kBodyPlace = "kelmo-ssh-terminal-body-place";

// Design pixels as rem, so sizes grow with the rem size: at a rem size of 20, u(12) is 0.75 rem,
// or 15 px. Positions read from the window go the other way and are divided by `s`.
DefiniteLength u(float px_at_16) { return rem(px_at_16 / 16); }

// The run's length is in bytes and spans the whole text. The result is in the unit of `size`: pass
// a size at zoom 1 for a width at zoom 1, or a scaled size and divide the result by the scale.
float text_px(App& app, std::string_view text, float size, int weight) {
    TextRun run;
    run.len = text.size();
    run.font = Font{"Suisse Intl", weight, false};
    return app.text_system().measure_width(text, size, std::span<const TextRun>(&run, 1));
}

// A tab taken by the pointer; the strip reads only the id.
struct TabDragPayload {
    std::uint64_t id = 0;
};

// Several release handlers can fire for one drag; the early return lets only the first of them
// change state and ask for a redraw.
void end_tab_drag(SshWorkspace& ws, Cx& cx) {
    if (!ws.tab_drag.dragging) return;
    ws.tab_drag.dragging = false;
    cx.notify();
}

}  // namespace

// Builds the card afresh each frame. Chip widths come from the strip's size as recorded on an
// earlier frame, so a resize reaches the chips one frame late. Springs and tweens live in the
// window under element ids; the ids must stay stable for motion to carry from frame to frame.
AnyElement SshWorkspace::render_terminal_area(Window& window, Cx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const float s = window.rem_size() / 16;
    // Ghosts count as content too, so closing the last tab still plays its collapse before the
    // empty state takes over.
    if (terminal_tabs.empty() && closing_tabs.empty()) {
        Div action = ssh_button("term-empty-new", "New connection", "plus", SshButtonVariant::Positive, true, theme);
        action.on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
            ws.new_connection(w, c);
        }));
        return ui::outlined_surface(theme)
            .id("ssh-terminal-area")
            .bg(theme.color(14))
            .text_color(theme.color(16))
            .size_full()
            .overflow_hidden()
            .flex_col()
            .child(ssh_empty_state("terminal", "No open sessions", std::string("Pick a host to connect. Ctrl+Shift+T"),
                                   AnyElement(std::move(action)), on_dark_strip(theme)));
    }

    // The strip.
    std::vector<AnyElement> chips;
    // Held back from `chips` so that it can be added to the track after them and is drawn over its
    // neighbours.
    std::optional<AnyElement> dragged_chip;
    std::optional<std::pair<float, float>> active_place;  // left, width
    // Points into terminal_tabs and is good for this call only; the handlers below capture the
    // tab's id instead.
    const TerminalTab* active = nullptr;
    // The left edge of the next resting slot, at zoom 1. It ignores the drag and the opening
    // motion.
    float x = 0;
    // The chips share the strip's room of the last frame, less the new-tab button beside them. When they do
    // not fit beside the labelled Snippets and SFTP buttons, the buttons give their labels' room first.
    TabStripRoom& room = extras.get<TabStripRoom>();
    // Known before the loop that sets `active`, because the SFTP button's label takes part in the
    // widths. It must agree with the condition that adds that button further down.
    const bool sftp_shown = std::any_of(terminal_tabs.begin(), terminal_tabs.end(),
                                        [&](const TerminalTab& t) { return active_tab == t.id; });
    const float button_labels = text_px(cx.app(), "Snippets", 11.5f, 500) + 5 +
                         (sftp_shown ? text_px(cx.app(), "SFTP", 11.5f, 500) + 5 : 0.0f);
    // Until the strip has been recorded once, room.width keeps its old value, at first 0, which
    // means no limit.
    if (const auto strip = ui::last_place(window, kStripPlace)) {
        // The room the chips would have with labels shown, whichever way the buttons were drawn
        // last; 32 is the new-tab button with its gap. With labels 90 px wide, a strip of 500
        // gives 468, and the same strip grown to 590 by hiding them gives 590 - 32 - 90 = 468
        // again. Without taking the labels off, the choice would flip back and forth between
        // frames.
        const float labelled = strip->size.width / s - 32 - (room.icons_only ? room.labels : 0);
        float asked = 0;
        // Natural widths, each with a gap: three chips of 120 ask for 366, so the labels go once
        // fewer than 366 px are left.
        for (const float w : terminal_tab_widths(terminal_tabs, active_tab, 0)) asked += w + 2;
        room.icons_only = asked > labelled;
        // Stored only after the old value was used above, since the recorded strip was laid out
        // with the labels of that earlier frame.
        room.labels = button_labels;
        // Kept at 1 or more because terminal_tab_widths reads 0 or less as no limit, which would
        // give a tiny strip full-width chips.
        room.width = std::max(labelled + (room.icons_only ? button_labels : 0), 1.0f);
    }
    const bool labels_shown = !room.icons_only;
    const std::vector<float> widths = terminal_tab_widths(terminal_tabs, active_tab, room.width);
    std::vector<std::string_view> labels;
    // The views borrow the tabs' own strings, so terminal_tabs must not change while they are in
    // use.
    for (const TerminalTab& tab : terminal_tabs) labels.push_back(tab.label);
    const ui::SiblingNames siblings(std::move(labels));
    for (std::size_t index = 0; index < terminal_tabs.size(); ++index) {
        const TerminalTab& tab = terminal_tabs[index];
        const float w = widths[index];
        const bool is_active = active_tab == tab.id;
        const bool dragged = tab_drag.dragging && tab_drag.id == tab.id;
        if (is_active) active = &tab;
        // Motion is keyed by tab id, not index, so a reordered tab keeps its own springs.
        const std::int64_t key = static_cast<std::int64_t>(tab.id);
        float left = x;
        if (dragged) {
            left = tab_drag.left;
            // The dragged chip sits exactly where the pointer puts it. Its position is reported
            // under the id the spring below uses, so that on release the chip can move to its slot
            // from there.
            track_velocity(window, ElementId("ssh-tab-x", key), left);
        } else {
            // Start and target are both `x`: a new tab appears in its slot without sliding, while
            // one whose slot moves later glides to it.
            left = spring_to(window, ElementId("ssh-tab-x", key), x, x, kStiffness, kDamping);
        }
        // Opening progress from 0 to 1, used for the chip's width and opacity. A spring may pass
        // its target, hence the clamps where it is used.
        const float o = spring_to(window, ElementId("ssh-tab-open", key), 0, 1, kStiffness, kDamping);
        // The dot marks a tab that needs an answer: its own authentication prompt, or a host-key
        // question queued for it. The owner kind is checked as well as the id, because a tunnel's
        // entry leaves owner_tab unset.
        const bool waiting = tab.auth_prompt.has_value() ||
                             std::any_of(prompt_queue.begin(), prompt_queue.end(), [&](const PromptQueueEntry& e) {
                                 return e.owner == PromptQueueEntry::Owner::Tab && e.owner_tab == tab.id;
                             });
        auto [mark_color, icon_name] = tab_host_mark(tab);
        Div icon = host_icon_with_dot(icon_name, mark_color,
                                      waiting ? std::optional<Hsla>(tab_status_color(tab.status, theme)) : std::nullopt,
                                      theme);
        // A squeezed chip that is not active shows its close button only under the pointer, in place of
        // its host tile: its name keeps the room, and with it the end that tells it apart.
        const std::string hover_group = "ssh-tab-chip-" + std::to_string(tab.id);
        // Half a pixel of tolerance keeps rounding from counting as a squeeze. A ten-letter label
        // asks for 166 px, so an inactive chip of 140 px qualifies.
        const bool close_on_hover = !is_active && w < terminal_tab_width(tab.label) - 0.5f;
        // The close button below reacts to the same group, so tile and button swap together. Both
        // are 20 px wide, so the title stays put.
        if (close_on_hover) icon.group_hover(hover_group, [](Style& st) { st.display = Display::None; });
        // The row has the chip's full width even while the chip is still opening; the chip clips
        // it, so the title is uncovered rather than laid out anew on each frame.
        Div row = div()
                      .w(u(w))
                      .h_full()
                      .flex_row()
                      .items_center()
                      .gap(u(7))
                      .p_x(u(5))
                      .child(std::move(icon))
                      .child(div()
                                 .flex_1()
                                 .min_w(px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .text_ellipsis()
                                 .text_size(u(12))
                                 .font_weight(is_active ? 500 : 400)
                                 .text_color(is_active ? theme.color(16) : theme.color(17))
                                 .child(siblings.text(tab.label)));
        // The round trip shows while the title beside it reads whole; else it gives way to the name.
        if (tab.latency) {
            const std::string latency = tab_latency_text(*tab.latency);
            // Measured at the drawn size and weight, then brought back to zoom 1, the unit of `w`
            // and of latency_fits.
            const float title_px = text_px(cx.app(), tab.label, 12 * s, is_active ? 500 : 400) / s;
            const float latency_px = text_px(cx.app(), latency, 10.5f * s, 400) / s;
            // latency_fits reserves room for a close button; a hidden one gives back its 20 px and
            // one gap of 7. In a 150 px chip, title and latency of 60 and 35 need 102 with their
            // gap: too much for 79.5, but within 106.5.
            if (latency_fits(w + (close_on_hover ? 27.f : 0.f), title_px, latency_px))
                row.child(div().flex_shrink_0().text_size(u(10.5f)).text_color(theme.color(17)).child(latency));
        }
        const std::uint64_t id = tab.id;
        // The press is stopped here, or it would reach the chip's own handler and activate the tab
        // that is about to close.
        row.child(div()
                      .id(ElementId("ssh-tab-x", key))
                      .w(u(20))
                      .h(u(20))
                      .rounded(u(999))
                      .flex_row()
                      .when(close_on_hover, [&](Div d) {
                          return std::move(d).hidden().group_hover(hover_group, [](Style& st) { st.display = Display::Flex; });
                      })
                      .items_center()
                      .justify_center()
                      .flex_shrink_0()
                      .hover([c = ui::alpha_times(theme.color(16), 0.14f)](Style& st) { st.background = c; })
                      .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                      .on_click(cx.listener([id](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                          w.stop_propagation();
                          ws.close_tab(id, w, c);
                      }))
                      .child(ui::icon("x", 11, theme.color(17))));
        // A dragged chip carries its own raised fill, stronger than the indicator's, since the
        // indicator is not drawn while the active tab is dragged.
        Div chip = dragged ? raised_surface(1.6f, s, theme) : div();
        chip.id(ElementId("ssh-tab", key))
            .group(hover_group)
            .absolute()
            .top(px(0))
            .left(u(left))
            .w(u(std::max(o, 0.0f) * w))
            .h(u(kTabHeight))
            .overflow_hidden()
            .opacity(std::clamp(o, 0.0f, 1.0f))
            .rounded(u(999))
            .cursor_pointer();
        // The active chip has the indicator behind it and a dragged one its own fill, so neither
        // takes the hover tint.
        if (!dragged && !is_active)
            chip.hover([c = ui::alpha_times(theme.color(16), 0.06f)](Style& st) { st.background = c; });
        // Tabs switch on the press, not the click, so the switch is asked for before a drag of the
        // tab can begin.
        chip.on_mouse_down(MouseButton::Left, cx.listener([id](SshWorkspace& ws, const MouseDownEvent&, Window& w, App&, Cx& c) {
                ws.activate_tab(id, w, c);
            }))
            .on_mouse_up(MouseButton::Middle, cx.listener([id](SshWorkspace& ws, const MouseUpEvent&, Window& w, App&, Cx& c) {
                ws.close_tab(id, w, c);
            }))
            .on_drag<TabDragPayload>([weak = cx.weak_entity(), id, s](Point grab, Window&, App&) {
                // Records where inside the chip the pointer took hold, at zoom 1; the move handler
                // on the track subtracts it. The weak handle lets the callback outlive the
                // workspace.
                weak.update([&](SshWorkspace& ws, Cx& c) { ws.begin_tab_drag(id, grab.x / s, c); });
                return TabDragPayload{id};
            });
        chip.child(std::move(row));
        if (is_active) active_place = std::make_pair(left, w);
        if (dragged) dragged_chip = AnyElement(std::move(chip));
        else chips.push_back(AnyElement(std::move(chip)));
        // Advances by the final width, not the opening one: chips of 120 and 150 stand at 0 and
        // 122, and the next slot is 274.
        x += w + 2;
    }
    // Takes off the gap after the last chip. With only ghosts left `x` is 0, and the floor keeps
    // the width from going negative.
    const float content = std::max(x - 2, 0.0f);
    const float sw = spring_to(window, ElementId("ssh-tab-strip-w"), content, content, kStiffness, kDamping);

    // Chips, ghosts, indicator and new-tab button are placed absolutely in the track, so its width
    // must be given: the content, a gap of 2 and 30 for the button. It does not shrink, so the
    // strip around it scrolls instead.
    Div track = div().relative_pos().h(u(kTabHeight)).w(u(sw + 2 + 30)).flex_shrink_0();
    track.on_drag_move<TabDragPayload>([weak = cx.weak_entity(), s](const DragMoveEvent<TabDragPayload>& e, Window&, App&) {
        weak.update([&](SshWorkspace& ws, Cx& c) {
            // Pointer position less the grab offset is the chip's left edge: 310 px at scale 1.25
            // is 248, and a grab of 20 gives 228. Moves that arrive after the drag has ended are
            // ignored.
            if (ws.tab_drag.dragging) ws.drag_tab_to(e.relative().x / s - ws.tab_drag.grab, c);
        });
    });
    if (active_place) {
        // The indicator is left out while its chip is dragged, but its place is still reported, so
        // on release it returns at the chip and not where the drag began.
        if (tab_drag.dragging && active && tab_drag.id == active->id) {
            track_velocity(window, ElementId("ssh-tab-ind-x"), active_place->first);
            track_velocity(window, ElementId("ssh-tab-ind-w"), active_place->second);
        } else {
            // Activating another tab changes the targets, and the indicator glides and resizes to
            // the new chip. It joins the track first, so the ghosts and chips are drawn over it.
            const float hx = spring_to(window, ElementId("ssh-tab-ind-x"), active_place->first, active_place->first,
                                       kStiffness, kDamping);
            const float hw = spring_to(window, ElementId("ssh-tab-ind-w"), active_place->second, active_place->second,
                                       kStiffness, kDamping);
            track.child(raised_surface(1.0f, s, theme)
                            .id("ssh-tab-ind")
                            .absolute()
                            .top(px(0))
                            .left(u(hx))
                            .w(u(std::max(hw, 0.0f)))
                            .h(u(kTabHeight))
                            .rounded(u(999)));
        }
    }
    std::vector<std::uint64_t> finished;
    for (auto& g : render_closing_tabs(closing_tabs, theme, window, finished)) track.child(std::move(g));
    // Done after the ghosts are built, as the render call reads this same list; finished ones are
    // drawn a last time and gone on the next frame.
    std::erase_if(closing_tabs, [&](const ClosingTab& c) {
        return std::find(finished.begin(), finished.end(), c.id) != finished.end();
    });
    for (auto& c : chips) track.child(std::move(c));
    if (dragged_chip) track.child(std::move(*dragged_chip));
    // Follows the springing content width, so the button glides as tabs open and close.
    track.child(div()
                    .absolute()
                    .top(px(0))
                    .left(u(sw + 2))
                    .h(u(kTabHeight))
                    .flex_row()
                    .items_center()
                    .child(terminal_icon_button("ssh-tab-new", "plus", theme)
                               .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                                   ws.new_connection(w, c);
                               }))));

    // Positioned relative so that the dropdown, added as a child, hangs from the button.
    Div snippets = div().relative_pos().flex_shrink_0().child(
        terminal_toolbar_button("ssh-snippets-btn", "code", "Snippets", theme, labels_shown)
            .on_click(cx.listener([](SshWorkspace& ws, const ClickEvent&, Window&, App&, Cx& c) {
                ws.toggle_dropdown(SshDropdown{SshDropdownKind::TerminalSnippets}, c);
            })));
    if (dropdown && dropdown->kind == SshDropdownKind::TerminalSnippets) {
        std::vector<SnippetMenuItem> items_shown;
        // Items for which snippet_menu_item yields nothing are left out of the menu.
        for (const auto& [item_id, item] : items)
            if (auto m = snippet_menu_item(item_id, item)) items_shown.push_back(std::move(*m));
        const ui::KelmoTheme menu_theme = ui::KelmoTheme::global(cx);
        std::vector<AnyElement> rows = snippet_menu_rows(std::move(items_shown), menu_theme, cx);
        if (rows.empty())
            rows.emplace_back(div().p(u(10)).text_size(u(12)).text_color(menu_theme.color(7)).child("No snippets yet."));
        snippets.child(ssh_dropdown_menu(dropdown_open_count, *dropdown, 320, 32, std::move(rows), window, cx));
    }
    // The zero minimum width lets the strip become narrower than its track and scroll. The
    // recorder sits in the strip, not in the track, so it notes the visible room that the next
    // frame's widths start from.
    Div bar = terminal_strip_surface(theme)
                  .child(div()
                             .id("ssh-tab-strip")
                             .relative_pos()
                             .flex_1()
                             .min_w(px(0))
                             .h(u(kTabHeight))
                             .overflow_x_scroll()
                             .wheel_scrolls_sideways()
                             .child(std::move(track))
                             .child(ui::place_recorder(kStripPlace)))
                  .child(std::move(snippets));
    if (active) {
        const std::uint64_t id = active->id;
        bar.child(terminal_toolbar_button("ssh-sftp-btn", "folder", "SFTP", theme, labels_shown)
                      .on_click(cx.listener([id](SshWorkspace& ws, const ClickEvent&, Window&, App&, Cx& c) {
                          ws.show_view(SshView::Sftp, c);
                          open_sftp(ws, id, c);
                      })));
    }

    // The terminal and its corner.
    const std::int64_t switch_key = active ? static_cast<std::int64_t>(active->id) : 0;
    // Keyed by the active tab's id, so switching to a tab with no tween yet starts a fade of its
    // own. The body goes from 0.82 to full opacity in 160 ms and is never blank.
    const float p = tween_value(window, ElementId("ssh-term-switch", switch_key), 0, 1,
                                TweenSpec{std::chrono::milliseconds(160), 0.23f, 1.0f, 0.32f, 1.0f});
    Div body = div().relative_pos().flex_1().min_h(px(0)).w_full().overflow_hidden().opacity(0.82f + 0.18f * p);
    if (active) {
        body.child(AnyElement(active->terminal));
        const bool scrolled_back = active->terminal.read().model().scrolled_back();
        const std::uint64_t id = active->id;
        body.child(ui::place_recorder(kBodyPlace));
        // The corner's button rises above any transfer card standing over it, so Reconnect stays reachable.
        const float room = room_under_cards(window, kBodyPlace);
        // Occluding keeps the pointer from acting on the terminal beneath the corner.
        Div corner = div().absolute().right(u(12)).occlude();
        // `room` here is the height taken by cards, already in window pixels, hence px() and not
        // u().
        if (room > 0) corner.bottom(px(room));
        else corner.bottom(u(12));
        // One thing at a time stands in the corner. Scrollback comes first, so a disconnected tab
        // that is scrolled back shows Live, and Reconnect once it is at the end again. A connected
        // tab at its end shows nothing.
        if (scrolled_back) {
            body.child(std::move(corner).child(
                terminal_toolbar_button("ssh-live", "arrow-down", "Live", theme)
                    .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                    .on_click(cx.listener([id](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                        ws.jump_to_live(id, w, c);
                    }))));
        } else if (active->status.kind == TabStatus::Kind::Disconnected) {
            body.child(std::move(corner).child(
                terminal_toolbar_button("ssh-reconnect", "refresh", "Reconnect", theme)
                    .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                    .on_click(cx.listener([id](SshWorkspace& ws, const ClickEvent&, Window& w, App&, Cx& c) {
                        ws.reconnect_tab(id, w, c);
                    }))));
        } else if (active->status.kind != TabStatus::Kind::Connected) {
            // Reached only in the four stages before Connected, each of which has a label to show.
            body.child(std::move(corner).child(div()
                                                   .id("ssh-progress")
                                                   .h(u(28))
                                                   .p_x(u(11))
                                                   .rounded(u(999))
                                                   .bg(ui::alpha_times(theme.color(16), 0.1f))
                                                   .flex_row()
                                                   .items_center()
                                                   .gap(u(7))
                                                   .child(ui::spinner(12, theme.color(16), window))
                                                   .child(div()
                                                              .text_size(u(11.5f))
                                                              .font_weight(500)
                                                              .text_color(theme.color(16))
                                                              .child(std::string(tab_status_label(active->status.kind)) +
                                                                     "\u2026"))));
        }
    }

    Div card = ui::outlined_surface(theme)
                   .id("ssh-terminal-area")
                   .bg(theme.color(14))
                   .text_color(theme.color(16))
                   .size_full()
                   .overflow_hidden()
                   .flex_col()
                   .child(std::move(bar))
                   .child(std::move(body));
    // Installed only during a drag. The capture handlers see a release over the card before its
    // children do, so a child that stops the event cannot keep the drag alive.
    if (tab_drag.dragging) {
        auto end_drag = [weak = cx.weak_entity()](const MouseUpEvent&, Window&, App&) {
            weak.update([](SshWorkspace& ws, Cx& c) { end_tab_drag(ws, c); });
        };
        for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) card.capture_mouse_up(b, end_drag);
        // A release off the card ends it too: the pointer's drag is over after a left release anywhere, no move
        // reaches the strip any more, and the chip would hang raised where the pointer let it go.
        card.on_mouse_up_out(end_drag);
    }
    return card;
}

// Does nothing unless the vault is unlocked. Both the empty state and the strip's plus button come
// through here, so the check holds for both.
void SshWorkspace::new_connection(Window& window, Cx& cx) {
    if (!std::holds_alternative<vault::StatusUnlocked>(vault_status)) return;
    open_sheet(OpenSheet{SshSheet::ConnectionPicker, std::nullopt, std::nullopt}, window, cx);
}

}  // namespace kelmo::app
