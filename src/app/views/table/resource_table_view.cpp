/*
 * Turns one ResourceTableInput into the element tree of a resource table: title line and toolbar
 * on top, then a card with the column header, the rows, the paging bar and the bulk bar.
 * render_resource_table builds the tree anew each time; what lasts between renders, such as the
 * arrow's turn, is reached through the window by element id. rows_state gathers what the rows need
 * into one shared object that is handed to the table body. table_columns stands apart: it picks
 * the columns and their starting widths, which fit_columns can then adjust. Clicks leave through
 * the callbacks in the input.
 */
#include "app/views/table/resource_table_view.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "app/kit/columns/column_header.h"
#include "app/views/table/row_data_cells.h"
#include "app/views/table/table_body.h"
#include "app/views/table/table_row_renderer.h"
#include "app/views/table/table_style.h"
#include "app/kit/widgets/ssh_chip.h"
#include "gui/gui.h"
#include "gui/app.h"
#include "gui/div.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;

namespace {

// Timing of the sort arrow's turn when the direction flips.
constexpr auto kSwitch = ui::ease_out_quick(std::chrono::milliseconds(140));

// Changes the bytes a to z only, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched.
std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Status and Age have sort keys of their own with no real column index, so they match whatever
// position the column has. Any other column is known by index and title together.
SortKey key_of_column(const TableViewColumn& c) {
    if (c.title == "Status") return SortKey{SortKey::Key::Status, 0, {}};
    if (c.title == "Age") return SortKey{SortKey::Key::Age, 0, {}};
    return SortKey::by_column(c.index, c.title);
}

bool same_key(const SortKey& a, const SortKey& b) {
    if (a.key != b.key) return false;
    // The column and title count only for Key::Column; for the other keys the kind of key is the
    // whole identity. Both are compared because the same index can belong to another title in
    // another table.
    return a.key != SortKey::Key::Column || (a.column == b.column && a.title == b.title);
}

// turn runs from 0 (ascending, arrow up) to 1 (descending, arrow down); halfway through the
// animation 0.5 gives 90 degrees.
AnyElement sort_arrow(const ui::KelmoTheme& theme, float turn) {
    return ui::icon("arrow-up", 10, theme.color(kText)).rotate(turn * 180.f);
}

AnyElement column_header_cell(const ResourceTableInput& input, const TableViewColumn& column,
                              const ui::KelmoTheme& theme, float turn, Window&, App& app) {
    const SortKey key = key_of_column(column);
    const bool sorted = same_key(key, input.sort);
    const Hsla text = theme.color(kText);
    // The group name carries the column's index, so hovering one header cell lights its own label
    // and hide button and not those of its neighbours.
    const std::string group = fmt::format("col-hdr-{}", column.index);
    auto cell = div()
                    .id(ElementId("col-hdr", static_cast<std::int64_t>(column.index)))
                    .relative_pos()
                    .group(group)
                    .w(pxr(column.width))
                    .h_full()
                    .flex_shrink_0()
                    .flex_row()
                    .items_center()
                    .gap(rem(0.25f))
                    .cursor_pointer()
                    .child(div()
                               .min_w(px(0))
                               .text_size(rem(0.6875f))
                               .font_weight(500)
                               .text_color(sorted ? text : theme.color(kMutedText))
                               // Lit by the whole cell, as the NAME cell is.
                               .group_hover(group, [text](Style& s) { s.text.color = text; })
                               .truncate()
                               .child(upper_ascii(column.title)));
    if (sorted) cell.child(sort_arrow(theme, turn));
    // In the flow after the label and the arrow while the cell has room for
    // it; a cell that has none (RESTARTS sorted, AGE beside the inspector) has
    // it over its end instead, so label and arrow read whole until the pointer comes.
    const bool over_label =
        column.width < column_header_width(column.title, sorted, app.text_system()) + kHeaderHideRoom;
    // The button is always part of the cell and only its opacity changes on hover. In the flow it
    // therefore holds its place, and the label does not shift when the pointer comes.
    auto hide = div()
                    .id(ElementId("col-hide-btn", static_cast<std::int64_t>(column.index)))
                    .size(pxr(15))
                    .rounded_full()
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .flex_shrink_0()
                    .cursor_pointer()
                    .opacity(0)
                    .group_hover(group, [](Style& s) { s.opacity = 1; })
                    .hover([fill = theme.color(kStrongFill)](Style& s) { s.background = fill; })
                    .child(ui::icon("x", 9.5f, theme.color(kMutedText)));
    // The press is stopped here so that it does not go on to the header cell around the button.
    hide.on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); });
    if (input.callbacks.on_hide_column)
        hide.on_click([f = input.callbacks.on_hide_column, title = column.title](const ClickEvent&, Window& w, App&) {
            // Without this the click would also reach the cell's own handler, and hiding a column
            // would sort by it.
            w.stop_propagation();
            f(title);
        });
    // Positioned against the cell, which is relative for this purpose. The panel fill covers the
    // end of the label beneath. The top offset centres the button in the strip: at 16 px to the
    // rem the strip is 36 px high, and (36 - 15) / 2 is 10.5.
    if (over_label) hide.absolute().right(px(0)).top(pxr(10.5f)).bg(theme.color(kPanel));
    cell.child(std::move(hide));
    // The finished cell is moved into the resize wrapper and replaced by what comes back, so the
    // sort handler below is attached to the result.
    cell = resizable_column_header(std::move(cell), input.table_name, column.title, theme, app);
    // The handler sends the key only. A click on the column already sorted sends the same key
    // again, and the receiver decides what that does to the direction.
    if (input.callbacks.on_sort)
        cell.on_click([f = input.callbacks.on_sort, key](const ClickEvent&, Window&, App&) { f(key); });
    return cell;
}

AnyElement column_header(const ResourceTableInput& input, const ui::KelmoTheme& theme, float turn, Window& window,
                         App& app) {
    const bool by_name = input.sort.key == SortKey::Key::Name;
    const Hsla text = theme.color(kText);
    // NAME takes what the data columns leave: it can grow and shrink down to nothing, while each
    // data cell has a set width and does not shrink.
    auto name = div()
                    .id("col-hdr-name")
                    .flex_grow()
                    .flex_shrink(1)
                    .flex_basis(kNameBasis)
                    .min_w(px(0))
                    .overflow_hidden()
                    .flex_row()
                    .items_center()
                    .gap(rem(0.25f))
                    .cursor_pointer()
                    .text_size(rem(0.6875f))
                    .font_weight(500)
                    .text_color(by_name ? text : theme.color(kMutedText))
                    .hover([text](Style& s) { s.text.color = text; })
                    .whitespace_nowrap()
                    .child("NAME");
    if (by_name) name.child(sort_arrow(theme, turn));
    // NAME is not among input.columns and has no index, so its click sends a default SortKey.
    if (input.callbacks.on_sort)
        name.on_click([f = input.callbacks.on_sort](const ClickEvent&, Window&, App&) { f(SortKey{}); });
    // The side margin and padding (8 + 14 px at 16 px to the rem) and the 10 px gap are the
    // figures counted in kTableChromeWidth and kColumnGap. Changing them here alone would make the
    // fitted columns miss the real room.
    auto strip = div()
                     .id("table-header")
                     .flex_row()
                     .items_center()
                     .flex_shrink_0()
                     .h(rem(2.25f))
                     .m_x(rem(0.5f))
                     .m_t(rem(0.5f))
                     .m_b(rem(0.25f))
                     .p_x(rem(0.875f))
                     .rounded(rem(62.4375f))
                     .bg(theme.color(kPanel))
                     .gap(rem(0.625f))
                     .child(std::move(name));
    auto cells = column_strip().id("col-hdr-cells");
    for (const auto& column : input.columns) cells.child(column_header_cell(input, column, theme, turn, window, app));
    // An empty strip is left out altogether; as a child it would still cost NAME the gap beside
    // it.
    if (!input.columns.empty()) strip.child(std::move(cells));
    return strip;
}

AnyElement title_line(const ResourceTableInput& input, const ui::KelmoTheme& theme, Window& window, App& app) {
    auto count = div().id("table-count").flex_shrink_0().font_family(kUiFont).text_size(rem(0.78125f)).text_color(
        theme.color(kMutedText));
    // The placeholder shows only while there is no row to count. A reload with rows on screen
    // keeps the number, and an empty table that has finished loading says 0.
    if (input.row_count == 0 && is_view_loading(input.view_kind, input.load)) {
        const Hsla colour = ui::alpha_times(theme.color(kText), theme.dark ? 0.09f : 0.075f);
        count.child(div().opacity(ui::skeleton_pulse(window, app)).child(ui::skeleton_line(22, 9, colour)));
    } else {
        count.child(table_count_text(input.row_count, input.kind_total));
    }
    auto line = div()
        .id("table-title-line")
        .flex_row()
        .items_baseline()
        .gap(rem(0.625f))
        .min_w(px(0))
        .max_w(relative(1.f))
        // A pane narrower than the title cuts it with an ellipsis, never mid-word onto a second line.
        .child(div()
                   .id("table-title")
                   .min_w(px(0))
                   .truncate()
                   .font_family(kUiFont)
                   .font_weight(500)
                   .text_size(rem(1.3125f))
                   .line_height(rem(1.625f))
                   .text_color(theme.color(kText))
                   .child(input.title))
        .child(std::move(count));
    // The API label and the namespace chip are optional, and each is added only when there is one.
    if (input.api_label) line.child(ssh_mono_value(*input.api_label, theme).id("table-api-label"));
    if (auto chip = namespace_chip(input.toolbar, theme)) line.child(std::move(*chip));
    return line;
}

// Copies what the rows need out of the input into a shared object, so the table body does not
// depend on the input's lifetime for it.
std::shared_ptr<RowsListState> rows_state(const ResourceTableInput& input, const ui::KelmoTheme& theme,
                                          Window& window) {
    const auto kind = static_cast<std::int64_t>(kube::kind_byte(input.view_kind));
    auto state = std::make_shared<RowsListState>();
    state->group_title = std::string(input.group_by.title);
    state->group_by = input.group_by;
    // Must follow the assignment above, which overwrites the title with the input's. Setting it
    // from group_title ties it to text that the state itself owns.
    state->group_by.title = state->group_title;
    state->columns = input.columns;
    state->selected_key = input.selected_key;
    state->entries = input.entries;
    // Uses the names already prepared for the page when there are any, since the other branch
    // walks all entries on each render. There, items without a row are skipped, and null entries
    // give an empty set of names.
    if (input.siblings) {
        state->siblings = input.siblings;
    } else {
        std::vector<std::string_view> names;
        if (input.entries)
            for (const auto& item : *input.entries)
                if (item.row) names.push_back(item.row->name);
        state->siblings = std::make_shared<const ui::SiblingNames>(std::move(names));
    }
    state->selection = input.checked;
    // The namespace is left off where the grouping already tells it or the room is short.
    // measure_page takes a flag of the same meaning, and NAME's measured width is right only if
    // both agree.
    state->show_namespace = input.group_by.tag != GroupBy::Tag::Namespace && !input.narrow && !input.cramped;
    state->cluster_icon = input.cluster_icon;
    state->callbacks = input.callbacks;
    state->theme = theme;
    // The kind is part of the animation's id, so tables of different kinds do not share one
    // progress.
    state->reorg_progress = ui::entrance_progress(window, ElementId("table-reorg", kind), input.rows_version,
                                                  ui::ease_out_slide(std::chrono::milliseconds(250)));
    // 0 stands for no group toggled; otherwise the second half of the pair is the key of the
    // opening animation, and the first half tells which group it belongs to.
    const std::uint64_t toggle_key = input.toggled_group ? input.toggled_group->second : 0;
    state->group_open_progress = ui::entrance_progress(window, ElementId("tbl-grp-open", kind), toggle_key,
                                                       ui::ease_out_slide(std::chrono::milliseconds(220)));
    if (input.toggled_group) state->toggled_group = input.toggled_group->first;
    return state;
}

}  // namespace

std::vector<TableViewColumn> table_columns(std::span<const kube::TableColumn> kind_columns,
                                           const std::set<std::string>* hidden, const GroupBy& group_by, bool narrow,
                                           bool row_selected,
                                           const std::function<std::optional<float>(std::string_view)>& user_width) {
    kube::ColumnLayout layout;
    layout.narrow = narrow;
    layout.row_selected = row_selected;
    layout.user_width = user_width;
    // Captures by reference, which holds because layout is used only inside this call. The tests
    // run from the user's choice to the room: a null hidden set hides nothing, and the column
    // grouped by is dropped. Narrow keeps Age, Type and Status; a selected row keeps Ready and
    // Updated as well. With both, the narrow rule wins, so Ready goes.
    layout.shown = [&](std::string_view title) {
        if (hidden && hidden->count(std::string(title)) != 0) return false;
        if (group_by.tag == GroupBy::Tag::Status && title == "Status") return false;
        if (group_by.tag == GroupBy::Tag::Column && title == group_by.title) return false;
        const bool short_list = title == "Age" || title == "Type" || title == "Status";
        if (narrow && !short_list) return false;
        if (row_selected && !short_list && title != "Ready" && title != "Updated") return false;
        return true;
    };
    std::vector<TableViewColumn> out;
    // Beside the inspector every column starts from at most 118 px, STATUS
    // too: a state word wider than that ("CrashLoopBackOff") is kept whole by
    // fit_columns, which grows a state column to its cells.
    for (const auto& c : kube::visible_columns(kind_columns, layout)) {
        TableViewColumn column{std::string(c.title), c.index, c.width};
        // Tests whether the user has set a width at all, not its value. fit_columns leaves a fixed
        // column at that width and drops it after the others of its group.
        column.fixed = user_width && user_width(c.title);
        out.push_back(std::move(column));
    }
    return out;
}

std::string format_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three. For 1234567
        // that is before i = 1 (6 left) and i = 4 (3 left), giving 1,234,567. The i > 0 test keeps
        // 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string table_count_text(std::uint64_t shown, std::uint64_t total) {
    // One number when nothing is filtered out; otherwise both, so 12 of 1234 reads "12 / 1,234".
    if (shown == total) return format_thousands(shown);
    return format_thousands(shown) + " / " + format_thousands(total);
}

AnyElement render_resource_table(const ResourceTableInput& input, Window& window, App& app) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(app);
    // One tween serves all the headers, and its value is passed to whichever of them is sorted.
    const float turn = ui::tween_value(window, ElementId("sort-dir-rot"), input.sort_ascending ? 0.f : 1.f,
                                       input.sort_ascending ? 0.f : 1.f, kSwitch);
    auto state = rows_state(input, theme, window);
    auto header_row = div()
                          .id("table-header-row")
                          .flex_row()
                          .items_center()
                          .justify_between()
                          .gap(rem(0.75f))
                          .flex_wrap()
                          .child(title_line(input, theme, window, app))
                          .child(table_toolbar(input.toolbar, theme, window));
    // The zero minimum height lets the card become shorter than its rows, so a long list does not
    // push the paging bar out of the table. The clipping keeps the children inside the rounded
    // corners.
    auto card = div()
                    .id("table-card")
                    .relative_pos()
                    .flex_1()
                    .min_h(px(0))
                    .bg(theme.color(kCard))
                    .rounded(rem(0.6875f))
                    .overflow_hidden()
                    .flex_col()
                    .child(column_header(input, theme, turn, window, app))
                    .child(render_table_body(input, std::move(state), window, app));
    // With a single page, or none, the bar is left out and the rows get its height.
    if (input.paging.page_count >= 2) card.child(paging_bar(input.paging, theme));
    // Added last so that it is painted over the rows and the paging bar. bulk_bar itself decides
    // whether there is one.
    if (auto bar = bulk_bar(input.bulk, theme, window)) card.child(std::move(*bar));
    // The padding is the 14 px on each side in kTableChromeWidth: 2 × 14 here and 2 × 22 for the
    // row insets make its 72.
    return ui::panel_surface(theme)
        .id("resource-table")
        .size_full()
        .flex_col()
        .p(rem(0.875f))
        .gap(rem(0.625f))
        .font_family(kUiFont)
        .child(std::move(header_row))
        .child(std::move(card));
}

AnyElement ResourceTableView::render(Window& window, Context<ResourceTableView>& cx) {
    // The view adds nothing of its own: it draws whatever input_ holds at the time of the render.
    return render_resource_table(input_, window, cx.app());
}

}  // namespace kelmo::app
