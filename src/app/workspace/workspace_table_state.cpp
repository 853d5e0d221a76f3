// The table's interaction state: sort, grouping, hidden columns, the filter
// and namespace clears, paging and the row pointer handlers.
#include <algorithm>

#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "ui/input/kelmo_input.h"

namespace kelmo::app {

namespace {

// Columns whose largest values matter first.
bool starts_descending(const SortKey& key) {
    // Only a column sort can start descending; any other key starts ascending, whatever its title
    // holds.
    if (key.key != SortKey::Key::Column) return false;
    return key.title == "Usage" || key.title == "Count" || key.title == "Active" || key.title == "Restarts";
}

}  // namespace

// A second call with the same key flips the direction, while a new key takes its own starting one:
// Restarts starts descending and turns ascending on the next call.
void Workspace::set_sort(WorkspaceCx& cx, const SortKey& key) {
    if (key == sort) {
        sort_ascending = !sort_ascending;
    } else {
        sort = key;
        sort_ascending = !starts_descending(key);
    }
    page_index = 0;
    ++rows_version;
    table_scroll.scroll_to_top();
    cx.notify();
}

void Workspace::set_group_by(WorkspaceCx& cx, const kube::GroupBy& next) {
    if (next == group_by) {
        open_popover = OpenPopover::None;
        cx.notify();
        return;
    }
    group_by_label = std::string(group_by.label());
    // A column grouping's title must outlive the caller's: keep the catalogue's.
    group_by = next;
    if (next.tag == kube::GroupBy::Tag::Column) {
        for (const auto& choice : kube::group_by_choices(view))
            if (choice == next) group_by = choice;
    }
    ++group_by_changes;
    ++rows_version;
    // Group names and display positions belong to the grouping being left, so the opening group,
    // the collapsed set and the anchor are dropped with it.
    opening_group.reset();
    collapsed_groups.clear();
    selection_anchor.reset();
    page_index = 0;
    table_scroll.scroll_to_top();
    open_popover = OpenPopover::None;
    cx.notify();
}

void Workspace::toggle_group_by_menu(WorkspaceCx& cx) {
    open_popover = open_popover == OpenPopover::GroupBy ? OpenPopover::None : OpenPopover::GroupBy;
    cx.notify();
}

void Workspace::toggle_group_collapsed(WorkspaceCx& cx, const std::string& group) {
    // erase tells whether the group was collapsed: 1 means it opens now, and the fresh number
    // makes a second opening of the same group differ from the first.
    if (collapsed_groups.erase(group) != 0) {
        opening_group = std::pair{group, ++group_openings};
    } else {
        collapsed_groups.insert(group);
        opening_group.reset();
        ++rows_version;
    }
    cx.notify();
}

void Workspace::clear_filter(WorkspaceCx& cx) {
    filter_text.clear();
    // The input keeps its own text, so clearing filter_text alone would leave the old words in the
    // field.
    filter_input.update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
    cx.notify();
}

void Workspace::clear_namespace_scope(WorkspaceCx& cx) {
    namespace_selection.reset();
    cx.notify();
}

void Workspace::hide_column(WorkspaceCx& cx, kube::ResourceKind kind, const std::string& title) {
    hidden_columns[kind].insert(title);
    cx.notify();
}

void Workspace::restore_hidden_columns(WorkspaceCx& cx, kube::ResourceKind kind) {
    hidden_columns.erase(kind);
    cx.notify();
}

std::size_t Workspace::hidden_column_count(kube::ResourceKind kind) const {
    auto it = hidden_columns.find(kind);
    return it == hidden_columns.end() ? 0 : it->second.size();
}

namespace {

void change_page(Workspace& ws, WorkspaceCx& cx, std::uint64_t index) {
    ws.page_index = index;
    ++ws.rows_version;
    ws.opening_group.reset();
    ws.table_scroll.scroll_to_top();
    cx.notify();
}

}  // namespace

void Workspace::first_page(WorkspaceCx& cx) {
    if (page_index != 0) change_page(*this, cx, 0);
}

void Workspace::page_before(WorkspaceCx& cx, std::uint64_t n) {
    // With no pages last is 0, since 0 - 1 would wrap to the largest unsigned value. With 5 pages
    // last is 4, so n = 9 gives min(8, 4) = 4, and n = 0 stays at 0.
    const std::uint64_t last = table_rows.page_count() == 0 ? 0 : table_rows.page_count() - 1;
    const std::uint64_t index = std::min(n == 0 ? 0 : n - 1, last);
    if (index != page_index) change_page(*this, cx, index);
}

void Workspace::page_after(WorkspaceCx& cx, std::uint64_t n) {
    const std::uint64_t last = table_rows.page_count() == 0 ? 0 : table_rows.page_count() - 1;
    const std::uint64_t index = std::min(n + 1, last);
    if (index != page_index) change_page(*this, cx, index);
}

void Workspace::set_page_size(WorkspaceCx& cx, std::uint64_t size) {
    if (size == page_size) return;
    page_size = size;
    // Called even when page 0 is showing already, because a new size changes which rows it holds.
    change_page(*this, cx, 0);
}

namespace {

// Ticks exactly the rows from position a to b (either order) of the display order.
void check_range(Workspace& ws, std::uint64_t a, std::uint64_t b) {
    // Both ends count: a = 5 and b = 2 tick positions 2 to 5.
    const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
    // Positions refer to the current display order, so it is rebuilt before they are looked up;
    // each entry of order is an index into the view's rows.
    ws.rebuild_table_rows();
    const auto& order = ws.table_rows.visible_rows();
    const auto& rows = ws.snapshot.rows(ws.view);
    ws.checked_rows.clear();
    for (std::uint64_t p = lo; p <= hi && p < order.size(); ++p)
        if (order[p] < rows.size()) ws.checked_rows.insert(rows[order[p]].id);
}

}  // namespace

void Workspace::row_press(WorkspaceCx& cx, const std::string& key, std::uint64_t position, bool ctrl, bool shift) {
    open_popover = OpenPopover::None;
    if (ctrl) {
        if (checked_rows.erase(key) == 0) checked_rows.insert(key);
        selection_anchor = position;
        press_active = false;
    } else if (shift) {
        // Shift leaves the anchor where it was, so further shift presses span from the same row;
        // without an anchor only the pressed row is ticked.
        check_range(*this, selection_anchor.value_or(position), position);
        press_active = false;
    } else {
        // A plain press changes no ticks yet: row_drag_over or row_release decides whether it was
        // a drag or a click.
        press_active = true;
        dragging = false;
        pressed_row = position;
    }
    cx.notify();
}

void Workspace::row_drag_over(WorkspaceCx& cx, std::uint64_t position) {
    if (!press_active || !pressed_row) return;
    // Movement inside the pressed row isn't a drag yet. Once dragging, coming back counts: press
    // at 4, over 6 ticks 4 to 6, back at 4 ticks 4 alone.
    if (position == *pressed_row && !dragging) return;
    dragging = true;
    check_range(*this, *pressed_row, position);
    selection_anchor = *pressed_row;
    cx.notify();
}

void Workspace::row_release(WorkspaceCx& cx, const std::string& key, std::uint64_t position) {
    // Read before end_row_press clears both flags. After a drag the ticks stay; a click clears
    // them and selects the row.
    const bool was_dragging = press_active && dragging;
    end_row_press();
    if (was_dragging) {
        cx.notify();
        return;
    }
    checked_rows.clear();
    selection_anchor = position;
    select_resource(cx, key);
    cx.notify();
}

void Workspace::end_row_press() {
    press_active = false;
    dragging = false;
    pressed_row.reset();
}

void Workspace::open_row_menu(WorkspaceCx& cx, const std::string& key, std::uint64_t position, gui::Point at) {
    // A menu opened on a ticked row keeps the whole set; on any other row, that row becomes the
    // only tick.
    if (checked_rows.count(key) == 0) {
        checked_rows.clear();
        checked_rows.insert(key);
        selection_anchor = position;
    }
    row_menu_key = key;
    // In a table of several clusters the menu's actions address this row's cluster.
    set_action_cluster_from_row(key);
    row_menu_position = at;
    open_popover = OpenPopover::RowMenu;
    cx.notify();
}

void Workspace::clear_checked(WorkspaceCx& cx) {
    checked_rows.clear();
    selection_anchor.reset();
    cx.notify();
}

}  // namespace kelmo::app
