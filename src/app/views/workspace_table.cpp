#include "app/views/workspace_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <unordered_set>

#include "app/kit/columns/column_widths.h"
#include "app/kit/cluster_icon.h"
#include "app/workspace/palette_item.h"
#include "app/workspace/pane_layout.h"
#include "app/views/table/column_fit.h"
#include "app/views/table/page_measure.h"
#include "app/views/table/resource_table_view.h"
#include "app/workspace/workspace.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/text_system.h"
#include "gui/window.h"

namespace kelmo::app {

namespace {

using Weak = gui::WeakEntity<Workspace>;

// A callback that runs `f` in an update of the workspace; nothing once it is gone.
template <class F>
auto on_ws(const Weak& weak, F f) {
    return [weak, f](auto&&... args) {
        weak.update([&](Workspace& w, gui::Context<Workspace>& c) { f(w, c, args...); });
    };
}

void fill_toolbar(Workspace& ws, const Weak& weak, TableToolbarInput& t) {
    t.view_kind = ws.view;
    t.namespace_scope = ws.namespace_selection;
    t.filter_text = ws.filter_text;
    t.filter_field = [input = ws.filter_input] { return gui::AnyElement(input); };
    t.hidden_count = ws.hidden_column_count(ws.view);
    t.group_by = ws.group_by;
    t.group_by_label = std::string(ws.group_by.label());
    t.previous_group_label = ws.group_by_label;
    t.group_by_changes = ws.group_by_changes;
    t.group_menu_open = ws.open_popover == OpenPopover::GroupBy;
    t.narrow = ws.was_narrow;
    t.on_clear_namespace = on_ws(weak, [](Workspace& w, auto& c) { w.clear_namespace_scope(c); });
    t.on_clear_filter = on_ws(weak, [](Workspace& w, auto& c) { w.clear_filter(c); });
    t.on_restore_columns = on_ws(weak, [](Workspace& w, auto& c, kube::ResourceKind k) { w.restore_hidden_columns(c, k); });
    t.on_toggle_group_menu = on_ws(weak, [](Workspace& w, auto& c) { w.toggle_group_by_menu(c); });
    t.on_clear_group_by = on_ws(weak, [](Workspace& w, auto& c) { w.clear_group_by(c); });
}

void fill_paging(Workspace& ws, const Weak& weak, float main_width, TablePaging& p) {
    p.compact = main_width > 0 && main_width < kPagingCompactBelow;
    p.row_count = ws.table_rows.row_count();
    p.page_count = ws.table_rows.page_count();
    p.shown_page = ws.table_rows.shown_page();
    p.first_shown_row = ws.table_rows.first_shown_row();
    p.last_shown_row = ws.table_rows.last_shown_row();
    p.page_size = ws.page_size;
    p.on_first_page = on_ws(weak, [](Workspace& w, auto& c) { w.first_page(c); });
    p.on_page_before = on_ws(weak, [](Workspace& w, auto& c, std::uint64_t n) { w.page_before(c, n); });
    p.on_page_after = on_ws(weak, [](Workspace& w, auto& c, std::uint64_t n) { w.page_after(c, n); });
    p.on_page_size = on_ws(weak, [](Workspace& w, auto& c, std::uint64_t n) { w.set_page_size(c, n); });
}

// How many visible rows are ticked, counted again only when the rows or the
// ticks change: tens of thousands of rows are not looked up every frame.
struct TickedCount {
    std::uint64_t entry_generation = ~std::uint64_t{0};
    const void* rows = nullptr;
    std::set<std::string> checked;
    std::size_t count = 0;
};

std::size_t ticked_visible_count(Workspace& ws, gui::Window& window) {
    if (ws.checked_rows.size() < 2) return ws.checked_rows.size();
    static const gui::GlobalElementId key{{gui::ElementId("kelmo-ticked-count")}};
    auto& c = window.element_state<TickedCount>(key);
    const auto& rows = ws.snapshot.rows(ws.view);
    if (c.entry_generation == ws.table_rows.entry_generation() && c.rows == &rows && c.checked == ws.checked_rows)
        return c.count;
    std::unordered_set<std::string_view> keys(ws.checked_rows.begin(), ws.checked_rows.end());
    std::size_t n = 0;
    for (std::size_t i : ws.table_rows.matched())
        if (i < rows.size() && keys.contains(rows[i].id)) ++n;
    c = TickedCount{ws.table_rows.entry_generation(), &rows, ws.checked_rows, n};
    return n;
}

void fill_bulk(Workspace& ws, const Weak& weak, gui::App& app, gui::Window& win, BulkBarInput& b) {
    const gui::WindowId window = win.id();
    b.view_kind = ws.view;
    b.paged = ws.table_rows.page_count() >= 2;
    if (ws.checked_rows.size() < 2) return;
    b.count = ticked_visible_count(ws, win);
    // The buttons gather the ticked rows when clicked rather than cloning them
    // every frame: thousands of ticks would cost each frame a copy of every
    // ticked row. They differ from the drawn bar only when the ticks or the
    // rows changed after the last frame, and such a change asks for one.
    b.ticked_rows = [weak] {
        std::vector<kube::ResourceRow> out;
        weak.update([&](Workspace& w, gui::Context<Workspace>&) {
            out = selected_visible_rows(w.table_rows.matched(), w.snapshot.rows(w.view), w.checked_rows);
        });
        return out;
    };
    // In a table of several clusters the switch of the ticked rows' own
    // cluster decides; with one context this is the current context.
    b.writable = !ws.is_read_only(app, ws.ticked_context_name());
    b.on_restart = on_ws(weak, [](Workspace& w, auto& c, std::vector<ActionTarget> t) {
        auto engine = w.action_dialogs.engine;
        engine->restart_workloads(w, c, std::move(t));
    });
    b.on_copy = on_ws(weak, [](Workspace& w, auto& c, const std::string& names, std::size_t n) {
        gui::write_clipboard_text(c.app(), names);
        w.show_toast(c, fmt::format("Copied {} names", n));
    });
    b.on_delete = on_ws(weak, [window](Workspace& w, auto& c, std::vector<ActionTarget> t) {
        if (gui::Window* win = c.app().window(window)) w.confirm_delete(*win, c, std::move(t), true);
    });
    b.on_clear = on_ws(weak, [](Workspace& w, auto& c) { w.clear_checked(c); });
}

// Multi-cluster tables: each row's 15 px badge of the cluster it came from.
std::function<gui::AnyElement(std::string_view)> cluster_badges(Workspace& ws, gui::App& app) {
    if (ws.mesh_contexts.size() < 2) return {};
    auto looks = std::make_shared<const std::vector<ContextWithLook>>(contexts_with_looks(ws));
    auto origins = ws.mesh.row_origins;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(app);
    return [looks, origins, theme](std::string_view key) -> gui::AnyElement {
        if (!origins) return {};
        auto it = origins->find(std::string(key));
        if (it == origins->end() || it->second >= looks->size()) return {};
        const auto& [context, look] = (*looks)[it->second];
        return render_cluster_icon(context, look, 15, theme);
    };
}

// The room the panes leave the table, in px at zoom 1: below about 26 rem a
// namespace in front of every name would push the names out of sight.
bool table_is_cramped(const Workspace& ws, float main_width, gui::Window& window) {
    if (ws.was_narrow) return false;  // the narrow layout has its own rules
    if (main_width > 0) return main_width < 420.f;
    const float zoom = window.rem_size() / 16.f;
    float room = window.viewport_size().width / (zoom > 0 ? zoom : 1.f);
    if (ws.sidebar_visible) room -= ws.sidebar_width;
    if (ws.selected_resource()) room -= ws.inspector_width;
    return room < 420.f;
}

// The room for NAME and the data columns in the width the root view gives
// the table; grouped rows stand 20 px further in.
float column_room(const Workspace& ws, float main_width) {
    if (main_width <= 0) return 0;
    const float indent = ws.group_by.tag == GroupBy::Tag::None ? 0.f : 20.f;
    return std::max(main_width - kTableChromeWidth - indent, 1.f);
}

// The page's measure, kept while the page, its columns and the namespace rule stay.
struct PageMeasureCache {
    std::shared_ptr<const TableItems> entries;
    std::vector<std::string> titles;
    bool show_namespace = false;
    std::string sorted;
    PageMeasure measure;
};

const PageMeasure& page_measure(Workspace& ws, const std::vector<TableViewColumn>& columns, bool show_namespace,
                                gui::App& app) {
    auto& cache = ws.extras.get<PageMeasureCache>();
    auto entries = ws.table_rows.page_entries();
    std::vector<std::string> titles;
    for (const auto& c : columns) titles.push_back(c.title);
    const std::string sorted = ws.sort.key == SortKey::Key::Status ? "Status"
                               : ws.sort.key == SortKey::Key::Age  ? "Age"
                               : ws.sort.key == SortKey::Key::Column ? std::string(ws.sort.title)
                                                                     : std::string();
    if (cache.entries != entries || cache.titles != titles || cache.show_namespace != show_namespace ||
        cache.sorted != sorted) {
        cache.measure = measure_page(entries, columns, show_namespace, sorted, app.text_system());
        cache.entries = std::move(entries);
        cache.titles = std::move(titles);
        cache.show_namespace = show_namespace;
        cache.sorted = sorted;
    }
    return cache.measure;
}

}  // namespace

std::vector<ContextWithLook> contexts_with_looks(const Workspace& ws) {
    std::vector<ContextWithLook> out;
    out.reserve(ws.contexts.size());
    for (const auto& c : ws.contexts) {
        auto it = ws.settings.cluster_looks.find(c.name);
        out.emplace_back(c, it == ws.settings.cluster_looks.end() ? std::nullopt : std::optional<ClusterLook>(it->second));
    }
    return out;
}

std::string table_view_title(const Workspace& ws) {
    if (ws.view == kube::ResourceKind::Dynamic && ws.kb.dynamic_resource) return pluralize(ws.kb.dynamic_resource->kind);
    return std::string(kube::view_title(ws.view));
}

gui::AnyElement render_workspace_table(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx) {
    gui::App& app = cx;
    ResourceTableInput in;
    in.view_kind = ws.view;
    in.title = table_view_title(ws);
    const kube::ApiResourceEntry* chosen =
        ws.view == kube::ResourceKind::Dynamic && ws.kb.dynamic_resource ? &*ws.kb.dynamic_resource : nullptr;
    in.table_name = "resources:" + kube::resource_view_id(ws.view, chosen);
    if (chosen) in.api_label = chosen->group.empty() ? chosen->version : chosen->group + "/" + chosen->version;
    const ColumnWidths* widths = app.try_global<ColumnWidths>();
    const std::string table_name = in.table_name;
    const auto hidden = ws.hidden_columns.find(ws.view);
    // The generic view's columns are the server's for the chosen type.
    const std::span<const kube::TableColumn> kind_columns =
        ws.view == kube::ResourceKind::Dynamic ? std::span<const kube::TableColumn>(ws.kb.dynamic_columns)
                                               : kube::builtin_columns(ws.view);
    // The short column list goes with the inspector beside the table: a key
    // whose row a reload took away (a Helm release's new revision after a
    // rollback) shows no inspector, and the table keeps its columns.
    const bool inspecting = ws.selected_resource() != nullptr;
    in.columns = table_columns(kind_columns, hidden == ws.hidden_columns.end() ? nullptr : &hidden->second,
                               ws.group_by, ws.was_narrow, inspecting,
                               [widths, table_name](std::string_view title) {
                                   return widths ? widths->width(table_name, title) : std::nullopt;
                               });
    // The width the root view gives the table this frame (none yet in a table drawn alone).
    const PaneRoom* room = ws.extras.find<PaneRoom>();
    const float main_width = room ? room->main_width : 0.f;
    const bool cramped = table_is_cramped(ws, main_width, window);
    const bool show_namespace = !ws.was_narrow && !cramped && ws.group_by.tag != GroupBy::Tag::Namespace;
    const PageMeasure& measure = page_measure(ws, in.columns, show_namespace, app);
    for (std::size_t i = 0; i < in.columns.size() && i < measure.content.size(); ++i) {
        in.columns[i].content = measure.content[i];
        in.columns[i].essential = measure.essential[i];
        in.columns[i].names = measure.column_names[i];
    }
    // Widths follow what the page holds, not only the set widths: at those a
    // cell is cut while NAME has room to spare, and a narrow table squeezes
    // NAME until sibling names read the same or a state reads "Runni".
    // The same columns at their own widths: what the user's widths push out is listed as hidden by width.
    std::vector<std::string> user_widths;
    for (const auto& c : in.columns)
        if (c.fixed) user_widths.push_back(c.title);
    std::vector<TableViewColumn> loose;
    if (!user_widths.empty()) {
        loose = table_columns(kind_columns, hidden == ws.hidden_columns.end() ? nullptr : &hidden->second, ws.group_by,
                              ws.was_narrow, inspecting, [](std::string_view) { return std::optional<float>(); });
        for (std::size_t i = 0; i < loose.size() && i < in.columns.size(); ++i) {
            loose[i].content = in.columns[i].content;
            loose[i].essential = in.columns[i].essential;
            loose[i].names = in.columns[i].names;
        }
    }
    const float room_for_columns = column_room(ws, main_width);
    in.columns = fit_columns(std::move(in.columns), room_for_columns, measure.name);
    std::size_t width_hidden = 0;
    if (!loose.empty())
        for (const auto& c : fit_columns(std::move(loose), room_for_columns, measure.name))
            if (std::none_of(in.columns.begin(), in.columns.end(), [&](const auto& f) { return f.title == c.title; }))
                ++width_hidden;
    in.siblings = measure.siblings;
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
    if (auto failed = ws.snapshot.list_errors.find(ws.view); failed != ws.snapshot.list_errors.end())
        in.list_error = failed->second;
    in.load.dynamic_list_loading = ws.kb.dynamic_loading;
    in.narrow = ws.was_narrow;
    in.cramped = cramped;
    in.rows_version = ws.rows_version;
    in.toggled_group = ws.opening_group;
    in.scroll = ws.table_scroll;
    in.cluster_icon = cluster_badges(ws, app);

    const Weak weak = cx.weak_entity();
    fill_toolbar(ws, weak, in.toolbar);
    if (width_hidden > 0) {
        in.toolbar.width_hidden_count = width_hidden;
        in.toolbar.on_restore_columns = on_ws(weak, [table_name, user_widths](Workspace& w, auto& c, kube::ResourceKind k) {
            gui::App& app = c;
            if (auto* widths = app.try_global<ColumnWidths>()) widths->clear(table_name, user_widths);
            w.restore_hidden_columns(c, k);
        });
    }
    fill_paging(ws, weak, main_width, in.paging);
    fill_bulk(ws, weak, app, window, in.bulk);
    auto& cb = in.callbacks;
    cb.on_row_press = on_ws(weak, [](Workspace& w, auto& c, const RowPress& p) {
        w.row_press(c, p.key, p.position, p.ctrl, p.shift);
    });
    cb.on_row_release = on_ws(weak, [](Workspace& w, auto& c, const RowPress& p) {
        if (!p.ctrl && !p.shift) w.row_release(c, p.key, p.position);
    });
    cb.on_row_drag_over = on_ws(weak, [](Workspace& w, auto& c, const RowPress& p) { w.row_drag_over(c, p.position); });
    cb.on_row_menu = on_ws(weak, [](Workspace& w, auto& c, const RowPress& p, gui::Point at) {
        w.open_row_menu(c, p.key, p.position, at);
    });
    cb.on_sort = on_ws(weak, [](Workspace& w, auto& c, const SortKey& key) { w.set_sort(c, key); });
    cb.on_toggle_group = on_ws(weak, [](Workspace& w, auto& c, const std::string& g) { w.toggle_group_collapsed(c, g); });
    cb.on_hide_column = on_ws(weak, [kind = ws.view](Workspace& w, auto& c, const std::string& title) {
        w.hide_column(c, kind, title);
    });
    return render_resource_table(in, window, app);
}

}  // namespace kelmo::app
