/*
 * Builds the menu of a table row, or of several ticked rows, from the current snapshot.
 * render_row_menu finds the target row, asks bulk_entries or single_entries for a list of Entry
 * values, and turns these into menu items over a backdrop that takes presses outside the panel. An
 * entry's handler runs on a later click, so it holds copies of the rows, keys or texts it needs
 * instead of references into the snapshot. On a click the popover closes first, then the handler
 * runs, then the view is notified. In a read-only context the entries that restart, delete or open
 * a shell are left out while the list is built, not refused on the click.
 */
#include "app/views/table/row_menu.h"

#include <fmt/format.h>

#include <chrono>

#include "app/views/ka/inspector/read_only_badge.h"
#include "app/views/table/bulk_bar.h"
#include "app/workspace/action_target.h"
#include "app/views/ka/menus/plugin_menu.h"
#include "app/views/ka/kubectl_type.h"
#include "app/workspace/workspace.h"
#include "kube/describe/object_yaml.h"
#include "gui/anchored.h"
#include "gui/clipboard.h"
#include "gui/context.h"
#include "gui/deferred.h"
#include "gui/gui.h"
#include "gui/window.h"
#include "ui/icons.h"
#include "ui/menu_item.h"
#include "ui/menu_panel.h"
#include "ui/motion.h"
#include "ui/scroll_area.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;

namespace {

using Handler = std::function<void(Workspace&, Window&, WorkspaceCx&)>;

// A null `id` marks a separator, which has no icon and an empty `run`, so the id must be tested
// before the other fields are used. `id` and `icon` are borrowed pointers to null-terminated text
// that has to outlive the entry.
struct Entry {
    const char* id;
    std::string label;
    const char* icon;
    bool danger = false;
    Handler run;
};

// The lists at the call sites are values of kube::kind_byte, so renumbering the kinds would change
// which rows get an entry without a compile error.
bool kind_in(ResourceKind kind, std::initializer_list<int> bytes) {
    for (int b : bytes)
        if (kube::kind_byte(kind) == b) return true;
    return false;
}

// The text is finished when the menu is built, so a click copies the row as it was in that frame,
// even if the snapshot has changed since.
Handler copy_text(std::string text, std::string toast) {
    return [text = std::move(text), toast = std::move(toast)](Workspace& w, Window&, WorkspaceCx& c) {
        write_clipboard_text(c.app(), text);
        w.open_popover = OpenPopover::None;
        w.show_toast(c, toast);
    };
}

// Selects the row and shows tab `tab` with the tab's own step. The tab is
// set before the selection changes, so a row chosen while the inspector is
// on Exec or Logs never starts a session or a stream nobody sees.
Handler select_tab(std::string key, InspectorTab tab) {
    return [key = std::move(key), tab](Workspace& w, Window&, WorkspaceCx& c) {
        // Logs and Exec go through select_inspector_tab, which handles the stream or the shell. If
        // the row is already selected, the detour by Overview is skipped and the selection stays
        // as it is.
        switch (tab) {
            case kTabLogs:
            case kTabExec:
                if (w.selected_key != key) {
                    w.inspector_tab = kTabOverview;
                    w.select_resource(c, key);
                }
                // Logs: stop the shell, open the logs. Exec: start a shell, or focus the live one of this row.
                w.select_inspector_tab(c, tab);
                break;
            default:
                // The other tabs use neither logs nor a shell, so both are stopped, also when the
                // row was selected before.
                w.inspector_tab = tab;
                w.select_resource(c, key);
                w.stop_logs();
                w.stop_exec_session();
                break;
        }
        c.notify();
    };
}

// Keeps the whole row, so the operation works on the data the menu showed. The engine is taken
// into a local first: the call goes on with that handle even if action_dialogs changes meanwhile.
Handler operation(RowOperation op, kube::ResourceRow row) {
    return [op, row = std::move(row)](Workspace& w, Window& win, WorkspaceCx& c) {
        auto engine = w.action_dialogs.engine;
        engine->run_operation(w, win, c, op, row);
    };
}

// `target` supplies just the kind, for the title and the permission tests; the work is done on
// `selected`. The targets are worked out here, together with the count in the label, so "Restart 3
// ..." acts on those three rows even if the ticks change before the click.
std::vector<Entry> bulk_entries(const std::vector<kube::ResourceRow>& selected, const kube::ResourceRow& target,
                                bool read_only) {
    const std::size_t n = selected.size();
    const std::string title(kube::view_title(target.kind));
    std::vector<Entry> out;
    if (!read_only && is_restartable_kind(target.kind))
        out.push_back({"ctx-bulk-restart", fmt::format("Restart {} {}", n, title), "rotate-clockwise-2", false,
                       [t = namespaced_targets_from_rows(selected)](Workspace& w, Window&, WorkspaceCx& c) {
                           auto engine = w.action_dialogs.engine;
                           engine->restart_workloads(w, c, t);
                       }});
    // Copying names and clearing the ticks change nothing in the cluster, so both stay in a
    // read-only context.
    out.push_back({"ctx-bulk-copy", fmt::format("Copy {} Names", n), "copy", false,
                   copy_text(joined_names(selected), fmt::format("Copied {} names", n))});
    out.push_back({"ctx-bulk-clear", "Clear Selection", "x", false,
                   [](Workspace& w, Window&, WorkspaceCx& c) { w.clear_checked(c); }});
    // Pods are "killed" and other kinds "deleted": three ticked pods give "Kill 3 Pods". The entry
    // is marked as dangerous, which makes the render loop put a separator before it.
    if (!read_only && is_deletable_kind(target.kind)) {
        std::string label = target.kind == ResourceKind::Pods ? fmt::format("Kill {} Pods", n)
                                                               : fmt::format("Delete {} {}", n, title);
        out.push_back({"ctx-bulk-kill", std::move(label), "trash", true,
                       [t = action_targets_from_rows(selected)](Workspace& w, Window& win, WorkspaceCx& c) {
                           w.confirm_delete(win, c, t, true);
                       }});
    }
    return out;
}

// The order of the pushes is the order in the menu: looking, acting, copying, and deletion last.
// `ws` is read while building; the handlers get the workspace passed in again when they run.
std::vector<Entry> single_entries(Workspace& ws, const kube::ResourceRow& row, bool read_only) {
    std::vector<Entry> out;
    const auto k = row.kind;
    out.push_back({"ctx-inspect", "Inspect", "eye", false, select_tab(row.id, 0)});
    out.push_back({"ctx-popout", "Open in Popout Window", "arrow-up-right", false, operation(RowOperation::Popout, row)});
    if (kind_in(k, {4, 5, 6, 7, 8, 9, 11})) out.push_back({"ctx-logs", "View Logs", "file-text", false, select_tab(row.id, 2)});
    // A shell can change things in the container, so it is held back in a read-only context,
    // unlike the logs.
    if (k == ResourceKind::Pods && !read_only)
        out.push_back({"ctx-exec", "Exec Shell", "terminal", false, select_tab(row.id, 3)});
    if (kind_in(k, {4, 5, 6, 7, 11}))
        out.push_back({"ctx-forward", "Forward as .kelmo", "arrows-exchange", false, operation(RowOperation::Forward, row)});
    if (k == ResourceKind::Namespaces)
        out.push_back({"ctx-forward-ns", "Forward namespace", "arrows-exchange", false,
                       operation(RowOperation::ForwardNamespace, row)});
    if (!read_only && is_restartable_kind(k))
        out.push_back({"ctx-restart", "Rollout Restart", "rotate-clockwise-2", false, operation(RowOperation::Restart, row)});
    // actions_for_row is told about read_only and chooses the actions itself. Just the pointers of
    // `id` and `icon` go into the entry, so both need a terminating null. The handler keeps the
    // row's id, not the row.
    for (ActionKind a : actions_for_row(row, read_only)) {
        const auto& info = action_info(a);
        out.push_back({info.id.data(), std::string(info.label), info.icon.data(), false,
                       [a, key = row.id](Workspace& w, Window& win, WorkspaceCx& c) { w.run_row_action(win, c, a, key); }});
    }
    out.push_back({"ctx-kb-describe", "Describe", "file-text", false, select_tab(row.id, 7)});
    // The handler switches to the Xray view with this kind as its root and then narrows it to the
    // row by name. Both the workspace's filter_text and its input field get the name, so that the
    // two agree.
    if (kind_in(k, {4, 5, 6, 7, 9, 10, 11, 12}))
        out.push_back({"ctx-kb-xray", "Xray", "hierarchy-2", false, [row](Workspace& w, Window&, WorkspaceCx& c) {
                           w.kb.xray_root = row.kind;
                           w.set_view(c, ResourceKind::Xray);
                           w.filter_text = row.name;
                           w.filter_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) {
                               in.set_text(row.name, icx);
                           });
                           c.notify();
                       }});
    // One entry serves two questions: a service account asks what it may do, a role asks who is
    // bound to it. `role` picks the label here and the listing in the handler.
    if (k == ResourceKind::ServiceAccounts || k == ResourceKind::Roles || k == ResourceKind::ClusterRoles) {
        const bool role = k != ResourceKind::ServiceAccounts;
        PermissionsFocus focus;
        focus.kind = k == ResourceKind::ServiceAccounts ? PermissionsFocus::Kind::ServiceAccount
                     : k == ResourceKind::Roles         ? PermissionsFocus::Kind::Role
                                                        : PermissionsFocus::Kind::ClusterRole;
        focus.name = row.name;
        // Cluster roles belong to no namespace, so the focus keeps its default one.
        if (k != ResourceKind::ClusterRoles) focus.ns = row.ns;
        out.push_back({"ctx-kb-perm", role ? "Who's Bound" : "Permissions", "key", false,
                       [focus, role](Workspace& w, Window&, WorkspaceCx& c) {
                           w.kb.permissions_focus = focus;
                           w.kb.roles_listing = role;
                           w.kb.access_check.reset();  // the last answer was about another subject
                           w.set_view(c, ResourceKind::Permissions);
                           c.notify();
                       }});
    }
    out.push_back({nullptr, {}, nullptr, false, {}});  // separator
    out.push_back({"ctx-copy-name", "Copy Name", "copy", false, copy_text(row.name, "Copied resource name")});
    // copy_text wants finished text, so the YAML is made while the menu is being drawn, with the
    // managed-fields setting of that moment.
    out.push_back({"ctx-copy-yaml", "Copy YAML", "file-code", false,
                   copy_text(kube::resource_yaml(row, ws.hide_managed_fields), "Copied YAML")});
    // render_row_menu looks for this id to put the plugin items right after it; under another id
    // they would not appear.
    out.push_back({"ctx-copy-kubectl", "Copy kubectl Command", "terminal", false,
                   copy_text(row_kubectl_command(ws, row), "Copied kubectl command")});
    if (!read_only && is_deletable_kind(k)) {
        // The single menu brings its own separator before the deletion; the loop in
        // render_row_menu adds one for the bulk menu alone.
        out.push_back({nullptr, {}, nullptr, false, {}});
        out.push_back({"ctx-kill", k == ResourceKind::Pods ? "Kill Pod" : "Delete", "trash", true,
                       [row](Workspace& w, Window& win, WorkspaceCx& c) {
                           // One row can still be ticked here, as the bulk menu starts at two, and
                           // it need not be this one. Clearing the ticks leaves the pressed row as
                           // the sole subject of the deletion.
                           w.checked_rows.clear();
                           w.confirm_row_delete(win, c, row);
                       }});
    }
    return out;
}

// A full-window layer that closes the popover on any press outside its
// panel; a press on the group-by pill opens that menu at once.
Div backdrop(const char* id, WorkspaceCx& cx) {
    // popover_after_backdrop_press decides what is open next, which may be another menu and not
    // None. Stopping the event keeps the same press from also acting on what lies beneath.
    auto close = [](Workspace& w, const MouseDownEvent& e, Window& win, App&, WorkspaceCx& c) {
        w.open_popover = popover_after_backdrop_press(w.open_popover, win, e);
        win.stop_propagation();
        c.notify();
    };
    return div()
        .id(id)
        .absolute()
        .inset(px(0))
        .occlude()
        .on_mouse_down(MouseButton::Left, cx.listener(close))
        .on_mouse_down(MouseButton::Right, cx.listener(close));
}

// The panel is a child of the backdrop, so a press inside it would travel up to the closing
// listener and take the menu away before the click was complete.
Div stop_presses(Div panel) {
    return std::move(panel)
        .occlude()
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
        .on_mouse_down(MouseButton::Right, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); });
}

}  // namespace

// Returns nothing when no menu position is set or when no target row is found, so a menu whose
// pressed row vanishes from the snapshot disappears with it. `rows` and `target` refer to the live
// snapshot and serve only within this call; what the handlers need later is copied.
std::optional<AnyElement> render_row_menu(Workspace& ws, Window& window, WorkspaceCx& cx) {
    if (!ws.row_menu_position) return std::nullopt;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // Runs from 0 to 1 in 145 ms and is used as the panel's opacity, so the menu fades in.
    const float pop = ui::tween_value(window, ElementId("row-ctx-pop-in"), 0.f, 1.f,
                                      ui::ease_out_quick(std::chrono::milliseconds(145)));
    const auto& rows = ws.snapshot.rows(ws.view);
    // Every ticked row of the view's list counts, also one the filter hides:
    // the bulk labels and the delete dialog give the number acted on.
    std::vector<kube::ResourceRow> selected = checked_rows(rows, ws.checked_rows);
    // The pressed row, else (no pressed row) the first ticked one; a pressed
    // row that has left the list leaves the menu empty, not on another row.
    const kube::ResourceRow* target = nullptr;
    // The first ticked row is looked up again by its id, so that `target` points into the snapshot
    // in both cases and not into the local copies.
    if (ws.row_menu_key && !rows.empty()) target = find_row(rows, *ws.row_menu_key);
    else if (!selected.empty()) target = find_row(rows, selected.front().id);
    if (!target) return std::nullopt;
    const bool read_only = ws.is_read_only(cx, ws.row_context_name(target->id));
    // From two ticked rows on, the menu is about all of them, and the target gives its kind and
    // its context. With one ticked row the menu is still about the target, which may be a
    // different row.
    const bool bulk = selected.size() >= 2;
    auto entries = bulk ? bulk_entries(selected, *target, read_only) : single_entries(ws, *target, read_only);

    auto list = div().flex_col();
    if (bulk)
        list.child(ui::menu_section_label(
            fmt::format("{} {} selected", selected.size(), kube::view_title(target->kind)), theme));
    for (auto& e : entries) {
        // Must come before the rest of the loop body: a separator's icon is null and cannot be
        // made into a string.
        if (!e.id) {
            list.child(ui::menu_separator(theme));
            continue;
        }
        const std::string_view item_id = e.id;
        ui::MenuItem item;
        item.id = e.id;
        item.label = std::move(e.label);
        item.icon = std::string(e.icon);
        item.destructive = e.danger;
        if (e.danger && bulk) list.child(ui::menu_separator(theme));
        list.child(ui::menu_item(std::move(item), theme)
                       .on_click(cx.listener([run = std::move(e.run)](Workspace& w, const ClickEvent&, Window& win, App&,
                                                                      WorkspaceCx& c) {
                           // Closed before the handler runs, so that a popover the handler opens
                           // is not shut again.
                           w.open_popover = OpenPopover::None;
                           run(w, win, c);
                           c.notify();
                       })));
        if (!bulk && item_id == "ctx-copy-kubectl")
            for (auto& extra : render_plugin_menu_items(ws, *target, cx)) list.child(std::move(extra));
    }
    if (!bulk && read_only)  // the badge of every menu that holds its write actions back
        list.child(ui::menu_separator(theme)).child(div().id("ctx-read-only").child(ka::read_only_badge(theme)));
    // The 16 is the margin of 8 given to snap_to_window, once above and once below: a window 600
    // high allows a panel of 584, and longer menus scroll. Below 16 the height stays at 0 instead
    // of going negative.
    const float max_h = std::max(0.f, window.viewport_size().height - 16.f);
    auto panel = stop_presses(ui::menu_panel(div().id("row-ctx-menu").w(rem(14.5f)), theme))
                     .opacity(pop)
                     .max_h(px(max_h))
                     .overflow_y_scroll()
                     .child(std::move(list));
    // The panel is deferred, so it is painted after the ordinary content and lies above it. It is
    // anchored at the pointer position stored with the menu and moved as needed to stay inside the
    // window.
    return AnyElement(backdrop("row-ctx-backdrop", cx)
                          .child(deferred(anchored().position(*ws.row_menu_position).snap_to_window(8).child(std::move(panel)))
                                     .priority(4)));
}

}  // namespace kelmo::app
