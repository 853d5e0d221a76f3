/*
 * Builds the logs panel from the workspace's state: a toolbar with three drop-down menus, a search
 * row that folds away, a chip per log source, and a body. render_logs_panel runs the filter first
 * and then draws the parts, so the match count and the visible lines they read belong to the same
 * pass. The body is one of an error, a loading skeleton, the list or a short message, and the list
 * calls back into render_log_line for a row by its index. Click handlers leave the elements alone:
 * they change the Workspace, and the next render shows the result. One field, open_logs_menu, says
 * which menu is open, so no two are open together.
 */
#include "app/views/logs/logs_panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "app/records/log_view.h"
#include "app/views/logs/log_h_scroll.h"
#include "app/views/logs/log_menu_memory.h"
#include "app/views/logs/log_save.h"
#include "core/whitespace.h"
#include "app/views/table/resource_table_view.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/deferred.h"
#include "gui/list.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/menu_item.h"
#include "ui/motion.h"
#include "ui/pill.h"
#include "ui/selectable_text.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"
#include "ui/syntax.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
using ui::alpha_times;
using ui::KelmoTheme;

namespace {

// Slots of the theme by role.
const Hsla& log_bg(const KelmoTheme& t) { return t.color(14); }
const Hsla& log_surface(const KelmoTheme& t) { return t.color(15); }
const Hsla& log_text(const KelmoTheme& t) { return t.color(16); }
const Hsla& log_meta(const KelmoTheme& t) { return t.color(17); }
const Hsla& blue(const KelmoTheme& t) { return t.color(22); }
const Hsla& amber(const KelmoTheme& t) { return t.color(26); }

// The index wraps after six, so source 7 gets slot 19, the same green as source 1. The dot on a
// source's chip and the tag on its lines both pass the source's own index here, which is what
// keeps their colours equal.
Hsla palette_colour(const KelmoTheme& t, std::size_t index) {
    static constexpr int slots[] = {24, 19, 26, 25, 22, 23};  // sky, green, amber, slate, blue, blue light
    return t.color(slots[index % 6]);
}

// Sizes are written in pixels at 16 to the rem and handed on as rems, so lpx(24) is 1.5 rem and
// the whole panel scales with the window's rem size.
DefiniteLength lpx(float px) { return rem(px / 16.0f); }

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "é" is the
// two bytes C3 A9 and counts as one. The column widths need this, as a byte count would make a
// column of non-ASCII names too wide.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string local_clock_text(core::UtcTime at) {
    // floor, unlike a truncating cast, also rounds down before 1970, so the remainder below is
    // never negative: -0.25 s becomes -1 s and 750 ms.
    const auto secs = std::chrono::floor<std::chrono::seconds>(at);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - secs).count();
    const std::time_t tt = secs.time_since_epoch().count();
    std::tm tm{};
    // localtime_r fills our own tm rather than a buffer shared by the whole process, and converts
    // to the local time zone.
    localtime_r(&tt, &tm);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

// Overlapping runs combined: each stretch gets every covering run, later ones winning.
std::vector<ui::SelectableHighlight> combine_runs(std::vector<ui::SelectableHighlight> runs) {
    // Each start and end is a cut, and the text between two neighbouring cuts has one style
    // throughout. Runs 0-10 with a colour and 4-6 with a background give the cuts 0, 4, 6 and 10,
    // hence the stretches 0-4, 4-6 and 6-10, with the background on the middle one only.
    std::vector<std::size_t> cuts;
    for (const auto& r : runs) {
        cuts.push_back(r.start);
        cuts.push_back(r.end);
    }
    std::sort(cuts.begin(), cuts.end());
    // Runs that share an edge would otherwise leave equal neighbours here, and so stretches of no
    // length.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<ui::SelectableHighlight> out;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        ui::SelectableHighlight h{cuts[i], cuts[i + 1], {}};
        bool any = false;
        for (const auto& r : runs) {
            // No run can cover a stretch in part, since its own edges are cuts too; it either
            // spans the stretch or misses it.
            if (r.start > h.start || r.end < h.end) continue;
            any = true;
            // Colour and background are taken over separately, so a later run that sets just one
            // of them leaves the other as an earlier run had it.
            if (r.style.color) h.style.color = r.style.color;
            if (r.style.background) h.style.background = r.style.background;
        }
        // A gap between two runs is a stretch as well, but no run covers it, so it is left out and
        // the text there keeps its default look.
        if (any) out.push_back(h);
    }
    return out;
}

// On: a light filled circle, a little lighter under the pointer. Off: the
// bare icon, with a faint circle under the pointer; the same look as the
// inspector's other log toggles, so the two bars match.
Div icon_toggle(const char* id, const char* icon_name, bool active, const KelmoTheme& t) {
    const Hsla hover = active ? alpha_times(log_text(t), 0.88f) : alpha_times(log_text(t), 0.12f);
    // An active icon is drawn in the panel's background colour, so that it shows up against the
    // circle filled with the text colour.
    const Hsla ink = active ? log_bg(t) : alpha_times(log_text(t), 0.65f);
    auto button = div().id(id);
    if (active) button.bg(log_text(t));
    return std::move(button)
        .size(lpx(24))
        .rounded(ui::pill_radius())
        .hover([hover](Style& s) { s.background = hover; })
        .flex_row()
        .items_center()
        .justify_center()
        .flex_shrink_0()
        .cursor_pointer()
        .child(ui::icon(icon_name, 12.5f, ink));
}

Div trigger_pill(const char* id, std::string label, bool open, const KelmoTheme& t) {
    // The same strength as the fill of an open pill, so an open one looks the same with and
    // without the pointer; only a closed one brightens.
    const Hsla under_pointer = alpha_times(log_text(t), 0.16f);
    return div()
        .id(id)
        .h(lpx(24))
        .p_x(lpx(9))
        .rounded(ui::pill_radius())
        .bg(alpha_times(log_text(t), open ? 0.16f : 0.08f))
        .hover([under_pointer](Style& s) { s.background = under_pointer; })
        .text_color(alpha_times(log_text(t), 0.85f))
        .font_family("Suisse Intl")
        .font_weight(500)
        .text_size(lpx(11.5f))
        .whitespace_nowrap()
        .flex_row()
        .items_center()
        .gap(lpx(4))
        .flex_shrink_0()
        .cursor_pointer()
        .child(std::move(label))
        .child(ui::icon("chevron-down", 11, alpha_times(log_text(t), 0.6f)));
}

Div toggle_chip(const char* id, const char* label, bool on, bool error, const KelmoTheme& t) {
    // The error look wins over on and off.
    const Hsla bg = error ? t.color(21) : on ? log_text(t) : alpha_times(log_text(t), 0.1f);
    // White is fixed here instead of taken from the theme, and goes with the error fill alone.
    const Hsla fg = error ? Hsla{0, 0, 1, 1} : on ? log_bg(t) : alpha_times(log_text(t), 0.75f);
    // Derived from whichever fill was chosen above, so the three looks need no hover colour of
    // their own.
    const Hsla hover = alpha_times(bg, 0.85f);
    return div()
        .id(id)
        .h(lpx(20))
        .p_x(lpx(8))
        .rounded(ui::pill_radius())
        .bg(bg)
        .hover([hover](Style& st) { st.background = hover; })
        .text_color(fg)
        .font_family("Suisse Intl")
        .font_weight(500)
        .text_size(lpx(11))
        .whitespace_nowrap()
        .flex_row()
        .items_center()
        .flex_shrink_0()
        .cursor_pointer()
        .child(label);
}

Div menu_frame(const char* id, float width, const KelmoTheme& t) {
    return ui::popover_surface(t).id(id).w(lpx(width)).occlude();
}

// Drawn above the panel's body, so the body never takes the menu's clicks.
// Each opening fades in afresh; a press outside closes it.
Div anchored_menu(Div menu, bool left, Window& window, WorkspaceCx& cx) {
    // The menu generation is part of the tween's id. A new opening therefore counts as a new tween
    // and starts at 0; under a fixed id the tween would already stand at 1 from the last opening,
    // and the menu would appear without a fade.
    const float fade = ui::tween_value(window, ElementId("kc-menu-in", std::int64_t(log_menu_generation(cx.app(), cx.entity_id()))), 0.0f,
                                       1.0f, ui::ease_out_quick(std::chrono::milliseconds(145)));
    // The button that opened the menu lies outside it, so a press there dismisses the menu before
    // the click reaches toggle_menu. Keep both on the log menu functions: setting open_logs_menu
    // directly in either would leave the other unaware of that press.
    menu.opacity(fade).on_mouse_down_out(
        cx.listener([](Workspace& w, const MouseDownEvent&, Window&, App&, WorkspaceCx& c) { dismiss_log_menu(w, c); }));
    // The box is placed against its parent, which has to be relative_pos. The triggers are 24
    // high, so a top of 28 leaves a gap of 4 below them. The container menu lines up with its
    // trigger's left edge; the menus at the panel's right side line up on the right, so that they
    // grow inwards.
    auto box = div().absolute().top(lpx(28));
    if (left) box.left(lpx(0));
    else box.right(lpx(0));
    box.child(deferred(AnyElement(std::move(menu))).priority(3));
    return box;
}

void toggle_menu(Workspace& w, LogsMenu menu, WorkspaceCx& cx) { toggle_log_menu(w, menu, cx); }

// Null only when the row has no containers. A selection that is missing from this row, perhaps
// made on another one, falls back to the first container: with "api" selected and a row of "web"
// and "proxy", the result is "web". The pointer leads into row.containers and is good only while
// that vector stays unchanged.
const kube::ContainerInfo* chosen_container(const Workspace& ws, const kube::ResourceRow& row) {
    if (row.containers.empty()) return nullptr;
    for (const auto& c : row.containers)
        if (ws.inspector.selected_container && c.name == *ws.inspector.selected_container) return &c;
    return &row.containers.front();
}

Div container_menu(Workspace& ws, const kube::ResourceRow& row, const KelmoTheme& t, WorkspaceCx& cx) {
    auto menu = menu_frame("kc-ctr-menu", 280, t);
    ui::MenuItem all;
    all.id = "kc-ctr-all";
    all.label = "All containers";
    all.icon = "stack-2";
    all.check_mark = ws.dock.logs.all_containers;
    menu.child(ui::menu_item(std::move(all), t).on_click(cx.listener(
        [](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
            w.dock.open_logs_menu = LogsMenu::None;
            w.dock.logs.all_containers = true;
            // Cleared before the logs are opened again, so that a choice made for a single
            // container does not carry over to all of them.
            w.dock.log_previous = false;
            w.open_logs_for_selection(c);
        })));
    for (std::size_t i = 0; i < row.containers.size(); ++i) {
        const auto& c = row.containers[i];
        ui::MenuItem item;
        item.id = ElementId("kc-ctr", static_cast<std::int64_t>(i));
        item.label = c.name;
        item.icon = "cube";
        std::string detail = c.image;
        // A pod's entry shows the container's state, with the restarts added only when there are
        // some, as in "Running · 3 restarts". Rows of other kinds show the image instead.
        if (row.kind == kube::ResourceKind::Pods) {
            detail = c.state;
            if (c.restarts > 0) detail += fmt::format(" \u00b7 {} restarts", c.restarts);
        }
        item.trailing = ui::MenuTrailing::detail(std::move(detail));
        // At most one kind of tick is shown: while all containers are on, the entry at the top has
        // it and none of these do. With nothing selected, no container is ticked either.
        item.check_mark = !ws.dock.logs.all_containers && ws.inspector.selected_container &&
                          *ws.inspector.selected_container == c.name;
        // The name is captured by value, because the row and its containers may have been replaced
        // by the time the click comes.
        menu.child(ui::menu_item(std::move(item), t).on_click(cx.listener(
            [name = c.name](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& cc) {
                w.dock.open_logs_menu = LogsMenu::None;
                w.pick_container(cc, name, true);
            })));
    }
    return menu;
}

// The chips of a row share its width equally; the selected one is inverted.
Div option_chip(std::string id, std::string_view label, bool on, const KelmoTheme& t) {
    auto chip = div()
                    .id(ElementId(id))
                    .h(lpx(26))
                    .flex_1()
                    .rounded(lpx(7))
                    .bg(on ? t.color(5) : t.color(11))
                    .text_color(on ? t.color(0) : t.color(6))
                    .font_family("Suisse Intl")
                    .font_weight(500)
                    .text_size(lpx(12))
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .cursor_pointer()
                    .child(std::string(label));
    // The selected chip gets no hover fill, which would otherwise cover its inverted look while
    // the text stayed in the colour meant for the dark-on-light swap.
    if (!on) chip.hover([under_pointer = t.color(12)](Style& s) { s.background = under_pointer; });
    return chip;
}

Div range_menu(Workspace& ws, const KelmoTheme& t, WorkspaceCx& cx) {
    auto header = [&](const char* text) {
        return div()
            .font_family("Suisse Intl")
            .font_weight(500)
            .text_size(lpx(12))
            .text_color(t.color(5))
            .p_x(lpx(4))
            .p_t(lpx(4))
            .child(text);
    };
    auto since_row = div().flex_row().gap(lpx(4));
    // The ids are made from the labels, so the labels within a row must differ. The prefixes keep
    // the two rows apart, even where both use the same label.
    for (auto s : {LogSince::Min1, LogSince::Min5, LogSince::Min15, LogSince::Hour1, LogSince::Hour6, LogSince::All})
        since_row.child(option_chip("kc-since-" + std::string(since_label(s)), since_label(s), ws.dock.logs.since == s, t)
                            .on_click(cx.listener([s](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                                w.set_log_since(c, s);
                            })));
    auto tail_row = div().flex_row().gap(lpx(4));
    for (auto l : {LogTail::Lines100, LogTail::Lines500, LogTail::Lines1000, LogTail::Lines5000, LogTail::All})
        tail_row.child(option_chip("kc-tail-" + std::string(tail_label(l)), tail_label(l), ws.dock.logs.tail == l, t)
                           .on_click(cx.listener([l](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                               w.set_log_tail(c, l);
                           })));
    auto menu = menu_frame("kc-range-menu", 300, t);
    menu.child(header("Since")).child(std::move(since_row)).child(header("Lines per container")).child(std::move(tail_row));
    return menu;
}

Div more_menu(Workspace& ws, const KelmoTheme& t, WorkspaceCx& cx) {
    auto menu = menu_frame("kc-more-menu", 240, t);
    // Without a detail the item's trailing part is left untouched, so such entries have nothing at
    // their right end.
    auto row = [&](const char* id, const char* label, const char* icon_name, std::optional<std::string> detail) {
        ui::MenuItem item;
        item.id = id;
        item.label = label;
        item.icon = icon_name;
        if (detail) item.trailing = ui::MenuTrailing::detail(std::move(*detail));
        return ui::menu_item(std::move(item), t);
    };
    // The number counts the lines the filter lets through, not all lines held, so it changes with
    // the search text.
    menu.child(row("kc-log-copy-all", "Copy all", "copy", format_thousands(ws.dock.logs.visible.size()) + " lines")
                   .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App& app, WorkspaceCx& c) {
                       w.dock.open_logs_menu = LogsMenu::None;
                       w.copy_log_lines(app, c, false);
                   })));
    menu.child(row("kc-log-copy-vis", "Copy visible", "eye", std::nullopt)
                   .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App& app, WorkspaceCx& c) {
                       w.dock.open_logs_menu = LogsMenu::None;
                       w.copy_log_lines(app, c, true);
                   })));
    menu.child(row("kc-log-save", "Save to file", "download", std::nullopt)
                   .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App& app, WorkspaceCx& c) {
                       save_log_lines(w, app, c);
                   })));
    menu.child(row("kc-log-clear", "Clear", "eraser", std::nullopt)
                   .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                       w.dock.open_logs_menu = LogsMenu::None;
                       w.dock.logs.clear_lines();
                       c.notify();
                   })));
    return menu;
}

Div toolbar(Workspace& ws, const kube::ResourceRow& row, Window& window, const KelmoTheme& t, WorkspaceCx& cx) {
    const auto& v = ws.dock.logs;
    const auto* chosen = chosen_container(ws, row);
    // Judged by the one container that chosen_container returns, even while all containers are
    // shown; restarts of the others do not count here.
    const bool has_restarts = chosen && chosen->restarts > 0;
    const std::string label = v.all_containers || !chosen ? std::string("All containers") : chosen->name;

    // Only this side may shrink when the panel is narrow; the buttons on the right keep their
    // size. min_w(0) is needed because a flex item does not otherwise shrink below the width of
    // its content.
    auto left = div().relative_pos().flex_row().items_center().gap(lpx(6)).flex_shrink().min_w(lpx(0));
    // With one container or none there is nothing to choose, so the name is plain text and not a
    // button. With none, chosen is null and the label reads "All containers".
    if (row.containers.size() < 2) {
        left.child(div()
                       .p_l(lpx(8))
                       .font_family("Suisse Intl")
                       .font_weight(500)
                       .text_size(lpx(11.5f))
                       .whitespace_nowrap()
                       .text_color(alpha_times(log_text(t), 0.85f))
                       .child(label));
    } else {
        left.child(trigger_pill("kc-log-ctr", label, ws.dock.open_logs_menu == LogsMenu::Containers, t)
                       .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                           toggle_menu(w, LogsMenu::Containers, c);
                       })));
        if (ws.dock.open_logs_menu == LogsMenu::Containers) left.child(anchored_menu(container_menu(ws, row, t, cx), true, window, cx));
    }

    // The icon stays lit while a filter is in force even if the search row is closed, so that
    // missing lines have a visible cause. Text made of spaces alone does not count as a filter.
    const bool searching = ws.dock.log_search_open || !core::trim_whitespace(ws.logs_filter_text).empty();
    auto right = div().relative_pos().flex_row().items_center().gap(lpx(3)).flex_shrink_0();
    right.child(icon_toggle("kc-log-search-btn", "search", searching, t)
                    .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& window, App&, WorkspaceCx& c) {
                        // This button only opens the row and moves the focus into it; pressing it
                        // again does not close the row. Closing goes through close_log_search,
                        // from the row's own "x".
                        w.dock.log_search_open = true;
                        w.logs_filter_input.read().focus_handle().focus(window);
                        c.notify();
                    })));
    auto range = div().relative_pos().child(
        trigger_pill("kc-log-range", log_range_label(v.since, v.tail), ws.dock.open_logs_menu == LogsMenu::Since, t)
            .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                toggle_menu(w, LogsMenu::Since, c);
            })));
    if (ws.dock.open_logs_menu == LogsMenu::Since) range.child(anchored_menu(range_menu(ws, t, cx), false, window, cx));
    right.child(std::move(range));
    right.child(icon_toggle("kc-log-wrap", "text-wrap", v.wrap, t)
                    .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                        w.dock.logs.toggle_wrap();
                        c.notify();
                    })));
    right.child(icon_toggle("kc-log-ts", "clock", ws.log_timestamps, t)
                    .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                        w.log_timestamps = !w.log_timestamps;
                        c.notify();
                    })));
    // Shown when the container has restarted, and also whenever log_previous is already on.
    // Without the second test, a change to a container with no restarts could hide the one button
    // that turns it off.
    if (ws.dock.log_previous || has_restarts)
        right.child(icon_toggle("kc-log-prev", "history", ws.dock.log_previous, t)
                        .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                            w.dock.log_previous = !w.dock.log_previous;
                            // Flipping the flag alone would leave the lines already loaded in
                            // place, so the logs are opened again.
                            w.open_logs_for_selection(c);
                        })));
    right.child(icon_toggle("kc-log-follow", "arrow-down", v.at_end(), t)
                    .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                        // There is no flag for following: the button is lit by at_end(), so
                        // scrolling by any means changes it too. Turning it on therefore means
                        // going to the end, and turning it off means leaving it.
                        auto& lv = w.dock.logs;
                        // {count, 0} is one past the last index, that is, the end of the list. The
                        // count > 0 test below matters because count is unsigned: with an empty
                        // list, count - 1 would wrap round to a huge index.
                        const std::size_t count = lv.list.item_count();
                        // A list that fits in view cannot move up; it keeps its last line
                        // as a position of its own instead, which stops the following too.
                        if (!lv.at_end()) lv.list.scroll_to({count, 0});
                        else if (!lv.list.scroll_by(-1) && count > 0) lv.list.hold_at({count - 1, 0});
                        c.notify();
                    })));
    auto more = div().relative_pos().child(icon_toggle("kc-log-more", "dots", ws.dock.open_logs_menu == LogsMenu::More, t)
                                               .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&,
                                                                        WorkspaceCx& c) { toggle_menu(w, LogsMenu::More, c); })));
    // The menu is built only while it is open, and as a child of the same relative_pos box as its
    // button, which anchored_menu relies on for its place.
    if (ws.dock.open_logs_menu == LogsMenu::More) more.child(anchored_menu(more_menu(ws, t, cx), false, window, cx));
    right.child(std::move(more));

    return div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(lpx(6))
        .m_t(lpx(10))
        .m_x(lpx(10))
        .child(std::move(left))
        .child(std::move(right));
}

std::optional<Div> search_row(Workspace& ws, Window& window, const KelmoTheme& t, WorkspaceCx& cx) {
    // The tween runs before the early return, so it is kept going even on renders that draw no
    // row. While the row closes, log_search_open is already false but k is still on its way down,
    // and the row goes on being drawn until it has folded.
    const float k = ui::tween_value(window, ElementId("kc-log-search"), 0.0f, ws.dock.log_search_open ? 1.0f : 0.0f,
                                    ui::ease_out_slide(std::chrono::milliseconds(190)));
    // Height, margin and opacity all scale with k: at 0.5 the row is 15 high with a margin of 3.
    // Below this small limit it is dropped entirely, so a closed row takes no space and no clicks.
    if (k <= 0.02f) return std::nullopt;
    const auto& v = ws.dock.logs;
    auto row = div()
                   .id("kc-log-search-row")
                   .m_t(lpx(6 * k))
                   .m_x(lpx(10))
                   .h(lpx(30 * k))
                   .opacity(k)
                   .overflow_hidden()
                   .rounded(ui::pill_radius())
                   .bg(log_surface(t))
                   .p_l(lpx(10))
                   .p_r(lpx(4))
                   .flex_row()
                   .items_center()
                   .gap(lpx(6))
                   .flex_shrink_0()
                   .child(ui::icon("search", 12, alpha_times(log_text(t), 0.55f)))
                   .child(div().flex_1().min_w(lpx(0)).child(AnyElement(ws.logs_filter_input)));
    // A pattern that cannot be used turns the Regex chip to its error look and hides the match
    // count, which would mean nothing then.
    const bool invalid = v.matcher.kind() == LogMatcher::Kind::Invalid;
    if (!core::trim_whitespace(ws.logs_filter_text).empty() && !invalid)
        row.child(div()
                      .font_family("Suisse Intl")
                      .text_size(lpx(11))
                      .whitespace_nowrap()
                      .text_color(alpha_times(log_text(t), 0.6f))
                      .child(match_count_text(v.match_count)));
    row.child(toggle_chip("kc-log-regex", "Regex", v.regex, invalid, t)
                  .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                      // Only the flag changes here. The notify brings a new render, and
                      // apply_filter at its start is what takes the flag up; the same goes for
                      // "Only matching" below.
                      w.dock.logs.regex = !w.dock.logs.regex;
                      c.notify();
                  })));
    row.child(toggle_chip("kc-log-only", "Only matching", v.only_matching, false, t)
                  .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                      w.dock.logs.only_matching = !w.dock.logs.only_matching;
                      c.notify();
                  })));
    row.child(div()
                  .id("kc-log-search-close")
                  .size(lpx(22))
                  .rounded(ui::pill_radius())
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .flex_shrink_0()
                  .cursor_pointer()
                  .child(ui::icon("x", 11, alpha_times(log_text(t), 0.7f)))
                  .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
                      w.close_log_search(win, c);
                  })));
    return row;
}

Div pod_chips(Workspace& ws, const KelmoTheme& t, WorkspaceCx& cx) {
    auto row = div().flex_row().flex_wrap().m_x(lpx(12)).m_t(lpx(8)).gap(lpx(4));
    const auto& sources = ws.dock.logs.sources;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& s = sources[i];
        const Hsla dot = palette_colour(t, s.index);
        const Hsla hover = alpha_times(log_text(t), 0.14f);
        auto label = div()
                         .font_family("Consolas")
                         .text_size(lpx(10.5f))
                         .text_color(alpha_times(log_text(t), 0.8f))
                         .whitespace_nowrap()
                         .child(s.label);
        if (s.hidden) label.line_through();
        // An ended source and a hidden one are both drawn at half opacity. The struck-out label,
        // the fainter fill and the paler dot are what mark a hidden one.
        row.child(div()
                      .id(ElementId("kc-log-pod", static_cast<std::int64_t>(i)))
                      .h(lpx(20))
                      .p_x(lpx(7))
                      .rounded(ui::pill_radius())
                      .bg(alpha_times(log_text(t), s.hidden ? 0.03f : 0.08f))
                      .hover([hover](Style& st) { st.background = hover; })
                      .opacity(s.ended || s.hidden ? 0.5f : 1.0f)
                      .flex_row()
                      .items_center()
                      .gap(lpx(5))
                      .cursor_pointer()
                      .child(div().size(lpx(6)).rounded(ui::pill_radius()).bg(s.hidden ? alpha_times(dot, 0.4f) : dot))
                      .child(std::move(label))
                      .on_click(cx.listener([name = s.name](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& cc) {
                          // The source is looked up again by name, because the list may have
                          // changed since the chip was drawn and an index could then hit another
                          // source. If it has gone, nothing is flipped.
                          for (auto& src : w.dock.logs.sources)
                              if (src.name == name) {
                                  src.hidden = !src.hidden;
                                  break;
                              }
                          cc.notify();
                      })));
    }
    return row;
}

}  // namespace

// Two limits give both labels joined by a middle dot. A time limit alone stands by itself, while a
// line limit alone gets the word "lines", since a bare number would not explain itself. "All
// lines" is left for when neither limit is set.
std::string log_range_label(LogSince since, LogTail tail) {
    if (since != LogSince::All && tail != LogTail::All)
        return fmt::format("{} \u00b7 {}", since_label(since), tail_label(tail));
    if (since != LogSince::All) return std::string(since_label(since));
    if (tail != LogTail::All) return fmt::format("{} lines", tail_label(tail));
    return "All lines";
}

// Only exactly one takes the singular; zero reads as "matches".
std::string match_count_text(std::uint64_t count) {
    return format_thousands(count) + (count == 1 ? " match" : " matches");
}

// Widths in lpx units, at 6.9 for each character. They come from the whole view and not from one
// line, so every row gets the same columns and they line up. The starting values equal 4 and 3
// characters and hold while no source or container is known.
std::pair<float, float> log_column_widths(const LogView& view) {
    float pod = 27.6f, container = 20.7f;
    if (!view.sources.empty()) {
        std::size_t longest = 0;
        for (const auto& s : view.sources) longest = std::max(longest, char_count(s.label));
        // Limited to 3 to 22 characters: a longest label of 30 gives 22 × 6.9 = 151.8, and one of
        // 2 gives 20.7. One long name thus cannot push the log text out of view.
        pod = static_cast<float>(std::clamp<std::size_t>(longest, 3, 22)) * 6.9f;
    }
    if (!view.containers_seen.empty()) {
        std::size_t longest = 0;
        for (const auto& c : view.containers_seen) longest = std::max(longest, char_count(c));
        container = static_cast<float>(std::clamp<std::size_t>(longest, 3, 10)) * 6.9f;
    }
    return {pod, container};
}

// A prefix appears only where it tells lines apart: the pod with more than one source, the
// container in brackets with more than one seen, as in "web-1 [proxy] started". These are the same
// conditions under which render_log_line draws its columns. pod and container are dereferenced
// without a check, so they must point to a string, though it may be empty.
std::string log_line_text(const LogView& view, const kube::LogLine& line, bool with_time) {
    std::string out;
    // The full RFC 3339 time with milliseconds, where the panel itself shows just the local clock
    // time. A line without a time gets no placeholder.
    if (with_time && line.at) out += core::format_rfc3339(*line.at, core::Rfc3339Fraction::Millis) + " ";
    if (view.sources.size() > 1 && !line.pod->empty()) out += *line.pod + " ";
    if (view.containers_seen.size() > 1 && !line.container->empty()) out += "[" + *line.container + "] ";
    out += line.text;
    return out;
}

AnyElement render_log_line(const Workspace& ws, std::size_t index, const KelmoTheme& t) {
    const auto& v = ws.dock.logs;
    // The list may ask for an index that visible no longer has. A blank row of 18, the height of
    // one text line, keeps the layout steady until the next render.
    if (index >= v.visible.size()) return div().h(lpx(18));
    // visible holds line numbers, not positions in the store. The number also makes the row's id,
    // so a row's identity stays with its line when the filter moves it to another index.
    const auto n = v.visible[index];
    // The line may have been dropped since visible was built: with first_line at 500, an entry of
    // 480 has nothing behind it, and v.line must not be asked for it.
    if (n < v.first_line || n >= v.end_line()) return div().h(lpx(18));
    const auto& line = v.line(n);
    auto row = div()
                   .id(ElementId("kc-log-line", static_cast<std::int64_t>(n)))
                   .w_full()
                   .flex_row()
                   .items_start()
                   .gap(lpx(8))
                   .p_x(lpx(12))
                   .font_family("Consolas")
                   .text_size(lpx(11.5f))
                   .line_height(lpx(18));
    // A notice has no columns, no highlights and no horizontal shift; its text always wraps. It is
    // also not part of the selectable group, so a drag across lines does not pick it up.
    if (line.is_notice()) {
        row.text_color(log_meta(t))
            .child(div().flex_shrink_0().p_t(lpx(3)).child(ui::icon("info-circle", 12, log_meta(t))))
            .child(div().flex_1().min_w(lpx(0)).child(line.text));
        return row;
    }
    row.text_color(log_text(t));
    if (ws.log_timestamps && line.at)
        row.child(div().flex_shrink_0().text_color(alpha_times(log_meta(t), 0.85f)).child(local_clock_text(*line.at)));
    const auto [pod_w, ctr_w] = log_column_widths(v);
    if (v.sources.size() >= 2) {
        auto tag = div().flex_shrink_0().w(lpx(pod_w)).overflow_hidden().whitespace_nowrap().text_clip();
        // A line can outlast its source in the list. Its pod name is then shown as it is, in the
        // muted colour, as there is no label or palette index to use.
        auto it = std::find_if(v.sources.begin(), v.sources.end(), [&](const auto& s) { return s.name == *line.pod; });
        if (it == v.sources.end()) tag.text_color(log_meta(t)).child(*line.pod);
        else {
            // The colour fades once the source has ended, but the tag keeps its hue and can still
            // be matched to its chip.
            const Hsla c = palette_colour(t, it->index);
            tag.text_color(it->ended ? alpha_times(c, 0.55f) : c).child(it->label);
        }
        row.child(std::move(tag));
    }
    if (v.containers_seen.size() >= 2)
        row.child(div()
                      .flex_shrink_0()
                      .w(lpx(ctr_w))
                      .truncate()  // a longer name ends in an ellipsis, not mid-name
                      .text_color(alpha_times(log_text(t), 0.5f))
                      .child(*line.container));

    // The order counts, as combine_runs lets later runs win: levels first, then matches. With a
    // level colour on 0-5 and a match on 3-8, 0-3 keeps the level colour and 3-8 is drawn in the
    // plain text colour on amber.
    std::vector<ui::SelectableHighlight> runs;
    ui::HighlightRuns levels;
    ui::highlight_log_line(line.text, 0, t, levels);
    for (const auto& r : levels) runs.push_back({r.start, r.end, ui::SelectableStyle{.color = r.color}});
    for (const auto& [s, e] : v.matcher.match_ranges(line.text))
        runs.push_back({s, e, ui::SelectableStyle{.color = log_text(t), .background = alpha_times(amber(t), 0.42f)}});
    // Members of one group, indexed by line number, so that a drag can run
    // across lines and copy them together; a keyed single element per line
    // would stop every selection at its own line.
    auto text = ui::selectable_group_text("kc-log", n, line.text, combine_runs(std::move(runs)),
                                          alpha_times(blue(t), 0.38f));
    // Without min_w(0) a long line would widen this item to its full length instead of being
    // wrapped or clipped inside the row.
    auto body = div().flex_1().min_w(lpx(0));
    // Unwrapped text is moved left by h_offset inside a clipping box. The offset is shared by the
    // whole view, so all lines move together, while the time and the tags stand outside the box
    // and stay in place.
    if (v.wrap) body.child(std::move(text));
    else
        body.overflow_hidden().whitespace_nowrap().child(
            div().id("kc-log-text").relative_pos().left(lpx(-v.h_offset)).whitespace_nowrap().child(std::move(text)));
    row.child(std::move(body));
    return row;
}

AnyElement render_logs_panel(Workspace& ws, const kube::ResourceRow& row, Window& window, WorkspaceCx& cx) {
    // Copied, not referenced, because cx and its app are handed on to calls that may change them
    // while the theme is still in use.
    const KelmoTheme t = KelmoTheme::global(cx.app());
    auto& v = ws.dock.logs;
    // Has to come before the toolbar and the search row are built. Clicks that flip regex,
    // only_matching or a source's hidden flag do no filtering themselves and depend on this call
    // in the render that follows.
    v.apply_filter(ws.logs_filter_text);

    auto panel = ui::outlined_surface(t);
    panel.bg(log_bg(t)).text_color(log_text(t)).overflow_hidden().size_full().flex_col();
    panel.child(toolbar(ws, row, window, t, cx));
    if (auto search = search_row(ws, window, t, cx)) panel.child(std::move(*search));
    if (v.sources.size() >= 2) panel.child(pod_chips(ws, t, cx));

    // min_h(0) lets the body shrink to the space left under the toolbar, so that the list scrolls
    // inside it rather than growing past the panel.
    auto body = div().id("kc-log-body").relative_pos().flex_1().min_h(lpx(0));
    const auto now = std::chrono::steady_clock::now();
    // An error takes over the body only while there are no lines. Once some are held, they stay
    // readable and the error is not drawn here.
    if (v.error && v.lines.empty()) {
        body.child(div()
                       .id("kc-log-error")
                       .p(lpx(14))
                       .font_family("Consolas")
                       .text_size(lpx(11.5f))
                       .line_height(lpx(18))
                       .text_color(Hsla{0.99359f, 1.0f, 0.69412f, 1.0f})
                       .child(*v.error));
    } else if (ws.dock.logs_loading && v.lines.empty() && v.started_at &&
               (now < *v.started_at || now - *v.started_at < std::chrono::seconds(3))) {
        // Shown for the first three seconds after started_at, and also if started_at is still
        // ahead of now. A load that has run for 2 s shows this; one at 4 s, still without lines,
        // falls through to the spinner below.
        body.child(div()
                       .id("kc-log-skeleton")
                       .size_full()
                       .overflow_hidden()
                       .opacity(ui::skeleton_pulse(window, cx.app()))
                       .child(ui::skeleton_panel(22, false, alpha_times(log_text(t), 0.12f))));
    } else if (!v.visible.empty()) {
        body.child(list(ElementId("kc-log-list"), v.list,
                        [self = cx.weak_entity()](std::size_t i, Window&, App& app) -> AnyElement {
                            // The list calls this after render_logs_panel has returned, so nothing
                            // local may be captured by reference. The weak handle keeps the list
                            // from holding the workspace alive, and the theme is fetched again for
                            // the same reason of timing.
                            auto ws = self.upgrade();
                            if (!ws) return div();
                            const KelmoTheme theme = KelmoTheme::global(app);
                            return render_log_line(ws->read(), i, theme);
                        })
                       .on_scroll_wheel([self = cx.weak_entity()](const ScrollWheelEvent& e, Window& win, App&) {
                           (void)self.update([&](Workspace& w, WorkspaceCx& c) {
                               // rem_size() / 16 is the pixel size of one lpx unit, the unit in
                               // which render_log_line applies h_offset. With no new offset the
                               // handler stops before notify, so a purely vertical scroll causes
                               // no extra render from here.
                               auto& lv = w.dock.logs;
                               auto next = logs_h_offset_after_wheel(lv, w.log_timestamps, e.pixel_delta(20),
                                                                     win.rem_size() / 16, lv.list.viewport().size.width);
                               if (!next) return;
                               lv.h_offset = *next;
                               c.notify();
                           });
                       })
                       .size_full());
        if (!v.at_end())
            body.child(div()
                           .id("kc-logs-latest")
                           .absolute()
                           .bottom(lpx(12))
                           .right(lpx(12))
                           .h(lpx(28))
                           .p_x(lpx(10))
                           .rounded(ui::pill_radius())
                           .bg(log_text(t))
                           .text_color(log_bg(t))
                           .flex_row()
                           .items_center()
                           .gap(lpx(5))
                           .cursor_pointer()
                           .font_family("Suisse Intl")
                           .font_weight(500)
                           .text_size(lpx(11.5f))
                           .child(ui::icon("arrow-down", 12, log_bg(t)))
                           .child("Latest")
                           .on_click(cx.listener([](Workspace& w, const ClickEvent&, Window&, App&, WorkspaceCx& c) {
                               // The same move as turning on the follow button: at the end of the
                               // list at_end() holds again, and this button goes away on the next
                               // render.
                               w.dock.logs.list.scroll_to({w.dock.logs.list.item_count(), 0});
                               c.notify();
                           })));
    } else {
        auto empty = div()
                         .id("kc-log-empty")
                         .flex_row()
                         .items_center()
                         .gap(lpx(8))
                         .p(lpx(14))
                         .font_family("Suisse Intl")
                         .text_size(lpx(12))
                         .text_color(log_meta(t));
        // Three cases end here. Still loading without lines, past the skeleton's three seconds or
        // with no start time, shows the spinner; no lines and no loading reads "No logs"; lines
        // that the filter hides altogether read "No matching lines".
        if (ws.dock.logs_loading && v.lines.empty())
            empty.child(ui::spinner(12, log_meta(t), window)).child("Waiting for logs");
        else empty.child(v.lines.empty() ? "No logs" : "No matching lines");
        body.child(std::move(empty));
    }
    panel.child(std::move(body));
    return panel;
}

}  // namespace kelmo::app
