#pragma once
// The resource table of the Kubernetes mode: title line with counts, column
// header, and a body that is the virtualised rows list, the loading skeleton
// or the empty state.
//
// How to feed it. The table knows nothing of the Workspace: every frame the
// workspace runs its TableRows::rebuild (app/workspace/table_rows.h), fills a
// ResourceTableInput from its own fields and either
//   - renders the table inline: `render_resource_table(input, window, app)`, or
//   - keeps an Entity<ResourceTableView>, calls `set_input(std::move(input))`
//     in an update before its own render and embeds the entity as a child.
// The callbacks run later, on the UI thread, from the table's handlers; build
// them over a WeakEntity of the workspace (a gone workspace: they do nothing)
// and let them change workspace state and notify; the next frame shows it.
// Colours come from the KelmoTheme global; column titles in `group_by` and
// `columns` must outlive the input (built-in titles are static).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/views/table/bulk_bar.h"
#include "app/views/table/paging_bar.h"
#include "app/views/table/table_toolbar.h"
#include "app/workspace/table_rows.h"
#include "gui/context.h"
#include "gui/element.h"
#include "gui/geometry.h"
#include "gui/scroll_handle.h"
#include "kube/catalog/column_sets.h"
#include "kube/resource_kind.h"
#include "ui/identifier.h"

namespace kelmo::gui {
class App;
class Window;
}  // namespace kelmo::gui

namespace kelmo::app {

// A data column as drawn this frame: title, index into the row's cells, width in px.
struct TableViewColumn {
    std::string title;
    std::uint64_t index = 0;
    float width = 0;
    // The widest of its header and its cells on the shown page, px; 0: not measured.
    float content = 0;
    // Of that, what a state column keeps to the last: a split pill's state with
    // its tail cut ("CrashLoopBackOff |…"); 0: all of it.
    float essential = 0;
    // A width the user dragged: kept as it is.
    bool fixed = false;
    // A column of names (Node, Claim, ...): its cells shorten in their middle,
    // keeping where each parts from the others; none for other text.
    std::shared_ptr<const ui::SiblingNames> names{};
};

// The visible columns of a kind: hidden titles and the grouped column left
// out, short lists while narrow or while a row is selected, user widths.
std::vector<TableViewColumn> table_columns(std::span<const kube::TableColumn> kind_columns,
                                           const std::set<std::string>* hidden, const GroupBy& group_by, bool narrow,
                                           bool row_selected,
                                           const std::function<std::optional<float>(std::string_view)>& user_width);

// What decides between the loading skeleton and the empty state.
struct TableLoadState {
    bool snapshot_loading = false;
    bool snapshot_pending = false;
    bool snapshot_error = false;  // the last load failed (the text is shown elsewhere)
    bool kind_arrived = false;    // the snapshot holds an entry for the view kind
    bool dynamic_list_loading = false;
};
bool is_view_loading(kube::ResourceKind kind, const TableLoadState& load);

// A press on a row: its key and position, and the modifiers held.
struct RowPress {
    std::string key;
    std::uint64_t position = 0;
    bool ctrl = false;
    bool shift = false;
};

struct ResourceTableCallbacks {
    // Left button pressed on a row (close popovers; with ctrl toggle the row
    // in the checked set, with shift check the range from the anchor; else a
    // press starts here).
    std::function<void(const RowPress&)> on_row_press;
    // Left button released on a row with neither ctrl nor shift held (ends a
    // drag, or selects the row when there was none).
    std::function<void(const RowPress&)> on_row_release;
    // The pointer moved over a row while the left button is held (drag checking).
    std::function<void(const RowPress&)> on_row_drag_over;
    // Right button pressed on a row, with the pointer position (the row menu).
    std::function<void(const RowPress&, gui::Point)> on_row_menu;
    // A click on a column header cell, with that cell's key.
    std::function<void(const SortKey&)> on_sort;
    // A click on a column's hide button.
    std::function<void(const std::string& title)> on_hide_column;
    // A click on a group header.
    std::function<void(const std::string& group)> on_toggle_group;
};

struct ResourceTableInput {
    kube::ResourceKind view_kind = kube::ResourceKind::Pods;
    std::string title;       // the view title ("Pods")
    std::string table_name;  // "resources:" + view id, for column widths
    // The dynamic view's chosen type: "group/version", or the version for the core group.
    std::optional<std::string> api_label;
    std::vector<TableViewColumn> columns;
    SortKey sort;
    bool sort_ascending = true;
    GroupBy group_by;
    std::shared_ptr<const TableItems> entries;  // the shown page
    std::uint64_t row_count = 0;                // rows after filtering, all pages
    std::uint64_t kind_total = 0;               // rows of the kind in the snapshot
    std::optional<std::string> selected_key;
    std::set<std::string> checked;
    TableLoadState load;
    // The view kind's list failed in the snapshot: it has no rows for that reason.
    std::optional<std::string> list_error;
    bool narrow = false;
    // The panes leave the table little room: rows show no namespace before the name.
    bool cramped = false;
    std::uint64_t rows_version = 0;  // replays the reorganisation ripple
    // Where the page's names stop sharing their start (siblings of one ReplicaSet); none: worked out here.
    std::shared_ptr<const ui::SiblingNames> siblings;
    // The group being opened or closed, and its key.
    std::optional<std::pair<std::string, std::uint64_t>> toggled_group;
    // Multi-cluster tables: the 15 px cluster badge of a row key, if any.
    std::function<gui::AnyElement(std::string_view row_key)> cluster_icon;  // empty: no badge
    gui::ScrollHandle scroll;  // "resource-table-rows"
    ResourceTableCallbacks callbacks;
    TableToolbarInput toolbar;  // the header row's controls
    TablePaging paging;         // the bar under the rows, shown from two pages
    BulkBarInput bulk;          // the ticked visible rows and their actions
};

// The table area for one frame.
gui::AnyElement render_resource_table(const ResourceTableInput& input, gui::Window& window, gui::App& app);

// The table as a view entity, holding the input the workspace last set.
class ResourceTableView {
public:
    void set_input(ResourceTableInput input) { input_ = std::move(input); }
    const ResourceTableInput& input() const { return input_; }
    gui::AnyElement render(gui::Window& window, gui::Context<ResourceTableView>& cx);

private:
    ResourceTableInput input_;
};

// "1,234,567".
std::string format_thousands(std::uint64_t n);
// The title line's count: "12" or "12 / 1,234".
std::string table_count_text(std::uint64_t shown, std::uint64_t total);

}  // namespace kelmo::app
