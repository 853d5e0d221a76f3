/*
 * Reads environment variables and turns them into workspace state, as if a user had clicked
 * through it. The full step selects the row first, because the confirmations, plugin runs and row
 * menu that follow act on the current selection. Several parts write the same `open_popover`, so
 * the last one to run wins. Order therefore matters throughout.
 */
#include "app/main/dock_overrides.h"

#include <string>
#include <string_view>

#include "app/dock/dock_confirm.h"
#include "app/dock/workspace_dock.h"
#include "app/kc/helm/helm_actions.h"
#include "app/kc/helm/helm_state.h"
#include "app/dock/plugin_runs.h"
#include "app/views/chrome/topbar_popovers.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "core/utf8.h"
#include "gui/entity.h"
#include "ui/input/kelmo_input.h"
#include "gui/context.h"
#include "gui/window.h"

namespace kelmo::app {
namespace {

// Set, valid text and not empty; compared as it stands.
std::optional<std::string> dock_switch(const char* name) {
    // Unset, empty and invalid UTF-8 all read as off. For variables used as plain switches any
    // other text turns them on, "0" included.
    auto v = env_value(name);
    if (!v || v->empty() || !core::valid_utf8(*v)) return std::nullopt;
    return v;
}

// The first plugin whose name matches exactly, or null.
const Plugin* plugin_named(Workspace& ws, std::string_view name) {
    for (const auto& p : workspace_plugins(ws).plugins)
        if (p.name == name) return &p;
    return nullptr;
}

// Pieces between commas, empty ones included, compared as they stand.
template <class F>
void for_each_piece(const std::string& list, F&& f) {
    // "a,,b" yields "a", "" and "b". The last piece has no comma after it, so `substr` gets `npos`
    // and takes the rest.
    std::size_t start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        f(list.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return;
        start = comma + 1;
    }
}

void apply_log_words(Workspace& ws, gui::Context<Workspace>& cx, const std::string& words) {
    // Words apply from left to right; an unknown one, or one with a blank around it, does nothing.
    // "all" and "tailall" set their field before opening the logs, so that the opening sees the
    // new value.
    for_each_piece(words, [&](const std::string& w) {
        LogView& v = ws.dock.logs;
        if (w == "all") {
            v.all_containers = true;
            ws.open_logs_for_selection(cx);
        } else if (w == "wrap") {
            v.wrap = true;
        } else if (w == "regex") {
            v.regex = true;
        } else if (w == "tailall") {
            v.tail = LogTail::All;
            ws.open_logs_for_selection(cx);
        } else if (w == "highlight") {
            v.only_matching = false;
        } else if (w == "notimestamps") {
            ws.log_timestamps = false;
        }
    });
}

void apply_log_filter(Workspace& ws, const std::string& text) {
    ws.dock.log_search_open = true;
    ws.logs_filter_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(text, icx); });
    // The render hands the text to the view's filter on the next frame.
    ws.logs_filter_text = text;
}

// Turns a typed backslash and "n" into a carriage return, the byte a terminal sends for Enter. A
// backslash before anything else, or at the very end, passes through unchanged. Two backslashes
// and an "n" give one backslash and a return.
std::string exec_input_bytes(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\r';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

}  // namespace

void apply_log_overrides(Workspace& ws, gui::Context<Workspace>& cx) {
    if (auto word = dock_switch("KELMO_KC_TAB"))
        if (auto section = helm_section_from_word(*word)) {
            // Reached only when the word names a section, so KELMO_KC_ALL_VALUES has no effect
            // without a valid KELMO_KC_TAB. The state is set before the tab is selected.
            HelmState& helm = helm_state(ws);
            helm.section = *section;
            if (dock_switch("KELMO_KC_ALL_VALUES")) helm.all_values = true;
            ws.select_inspector_tab(cx, kTabRelease);
        }
    if (auto words = dock_switch("KELMO_KC_LOGS")) apply_log_words(ws, cx, *words);
    if (auto text = dock_switch("KELMO_KC_LOG_FILTER")) apply_log_filter(ws, *text);
    if (auto menu = dock_switch("KELMO_KC_MENU"))
        ws.dock.open_logs_menu = *menu == "container" ? LogsMenu::Containers
                                 : *menu == "range"   ? LogsMenu::Since
                                 : *menu == "more"    ? LogsMenu::More
                                                      : LogsMenu::None;
}

void apply_late_overrides(Workspace& ws) {
    if (dock_switch("KELMO_KC_ACTIONS")) ws.open_popover = OpenPopover::InspectorActions;
    const auto v = env_value("KELMO_EXEC_INPUT");
    if (!v || !core::valid_utf8(*v)) return;
    const std::string bytes = exec_input_bytes(*v);
    if (bytes.empty()) return;
    auto& s = ws.inspector;
    // A running session gets the bytes at once. While one is still starting they join the waiting
    // input, after what is already there; with neither, they are dropped.
    if (s.exec_input) s.exec_input->send(bytes);
    else if (s.exec_start_pending) s.exec_input_waiting += bytes;
}

void apply_dock_overrides(Workspace& ws, gui::Context<Workspace>& cx) {
    if (auto name = dock_switch("KELMO_KC_CONFIRM"))
        if (const kube::ResourceRow* selected = ws.selected_resource()) {
            // A copy, so the row does not depend on what the calls below do to the workspace.
            const kube::ResourceRow row = *selected;
            // The two fixed words are tested before plugin names, so a plugin called "rollback"
            // cannot be reached here.
            if (*name == "uninstall")
                ask_helm_uninstall(ws, cx, row);
            else if (*name == "rollback")
                raise_rollback_override(ws, cx, row);
            else if (const Plugin* p = plugin_named(ws, *name)) {
                // A dangerous plugin in a read-only context gets a toast instead of the question.
                // The context is that of the row, which need not be the one on display.
                if (p->dangerous && plugin_context_read_only(ws, cx, ws.row_context_name(row.id))) {
                    ws.show_error_toast(cx, p->label() + " is off in read-only mode");
                } else {
                    Plugin plugin = *p;
                    raise_plugin_confirm(ws, cx, std::move(plugin), plugin_context_for_row(ws, row));
                }
            }
        }
    if (dock_switch("KELMO_KC_SHELL")) open_shell_tab(ws, cx);
    if (auto names = dock_switch("KELMO_KC_RUN"))
        if (const kube::ResourceRow* selected = ws.selected_resource()) {
            const kube::ResourceRow row = *selected;
            // Each name runs on its own: unknown names are skipped, a name given twice launches
            // twice, and a refused plugin does not stop those after it.
            for_each_piece(*names, [&](const std::string& piece) {
                if (const Plugin* found = plugin_named(ws, piece)) {
                    const Plugin p = *found;
                    if (p.dangerous && plugin_context_read_only(ws, cx, ws.row_context_name(row.id)))
                        ws.show_error_toast(cx, p.label() + " is off in read-only mode");
                    else
                        launch_plugin(ws, cx, p, plugin_context_for_row(ws, row));
                }
            });
        }
    // A top bar popover; a word it does not know changes nothing.
    if (auto name = dock_switch("KELMO_POPOVER"))
        if (auto popover = popover_from_name(*name)) ws.open_popover = *popover;
}

void apply_snapshot_overrides(Workspace& ws, const SnapshotStart& start, gui::Window& window,
                              gui::Context<Workspace>& cx) {
    if (start.row) {
        const auto rows = ws.visible_rows();
        // With three rows, positions 0 to 2 are valid. Beyond the end neither the row nor the tab
        // is applied, and the rest of the step goes on with the selection as it was.
        if (*start.row < rows.size()) {
            const std::string id = rows[*start.row]->id;
            // Row and tab are selected only when they differ from the current ones, which avoids
            // repeating a selection already made.
            if (ws.selected_key != id) ws.select_resource(cx, id);
            if (ws.inspector_tab != start.tab) ws.select_inspector_tab(cx, start.tab);
        }
    }
    // Opened only when closed, so a palette already showing is left alone.
    if (start.palette && !ws.palette_open) ws.open_palette(window, cx);
    apply_log_overrides(ws, cx);
    apply_dock_overrides(ws, cx);
    if (dock_switch("KELMO_KC_ROW_MENU"))
        if (const kube::ResourceRow* row = ws.selected_resource()) {
            // A fixed place: there is no pointer to open it at.
            ws.row_menu_key = row->id;
            ws.row_menu_position = gui::Point{520, 210};
            ws.open_popover = OpenPopover::RowMenu;
        }
    // Runs last so that KELMO_KC_ACTIONS replaces any popover chosen above, the row menu included.
    apply_late_overrides(ws);
    cx.notify();
    window.refresh();
    cx.notify();
}

}  // namespace kelmo::app
