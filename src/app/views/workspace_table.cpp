#include "app/views/workspace_table.h"

#include "app/columns/column_widths.h"
#include "app/views/table/resource_table_view.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {

gui::AnyElement render_workspace_table(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx) {
    gui::App& app = cx;
    ResourceTableInput in;
    in.view_kind = ws.view;
    in.title = std::string(kube::view_title(ws.view));
    in.table_name = "resources:" + kube::resource_view_id(ws.view, nullptr);
    const ColumnWidths* widths = app.try_global<ColumnWidths>();
    const std::string table_name = in.table_name;
    in.columns = table_columns(kube::builtin_columns(ws.view), &ws.hidden_columns, ws.group_by, ws.was_narrow,
                               ws.selected_key.has_value(), [widths, table_name](std::string_view title) {
                                   return widths ? widths->width(table_name, title) : std::nullopt;
                               });
    in.sort = ws.sort;
    in.sort_ascending = ws.sort_ascending;
    in.group_by = ws.group_by;
    in.entries = ws.table_rows.page_entries();
    in.row_count = ws.table_rows.row_count();
    in.kind_total = ws.snapshot.rows(ws.view).size();
    in.selected_key = ws.selected_key;
    in.checked = ws.checked_rows;
    in.load.snapshot_loading = ws.loading;
    in.load.snapshot_pending = ws.refresh_in_flight;
    in.load.snapshot_error = ws.snapshot_error.has_value();
    in.load.kind_arrived = ws.snapshot.lists.contains(ws.view);
    in.narrow = ws.was_narrow;
    in.rows_version = ws.rows_version;
    in.scroll = ws.table_scroll;

    auto weak = cx.weak_entity();
    auto& cb = in.callbacks;
    cb.on_row_press = [weak](const RowPress& p) {
        if (p.ctrl || p.shift)
            weak.update([&](Workspace& w, gui::Context<Workspace>& c) { w.toggle_checked(c, p.key); });
    };
    cb.on_row_release = [weak](const RowPress& p) {
        weak.update([&](Workspace& w, gui::Context<Workspace>& c) { w.select_resource(c, p.key); });
    };
    cb.on_sort = [weak](const SortKey& key) {
        weak.update([&](Workspace& w, gui::Context<Workspace>& c) { w.sort_by(c, key); });
    };
    cb.on_toggle_group = [weak](const std::string& group) {
        weak.update([&](Workspace& w, gui::Context<Workspace>& c) { w.toggle_group(c, group); });
    };
    cb.on_hide_column = [weak](const std::string& title) {
        weak.update([&](Workspace& w, gui::Context<Workspace>& c) {
            w.hidden_columns.insert(title);
            c.notify();
        });
    };
    return render_resource_table(in, window, app);
}

}  // namespace kelmo::app
