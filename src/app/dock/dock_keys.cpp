/*
 * Turns dock key presses into changes of the workspace's DockTabs. Opening and closing go through
 * open_shell_tab and close_dock_tab, while stepping and picking meet in show_tab, which also
 * unfolds a collapsed dock. Focus is not moved at once: the terminal's handle is left in
 * focus_pending for the next render.
 */
#include "app/dock/dock_keys.h"

#include "app/dock/workspace_dock.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"

namespace kelmo::app {

namespace {

// The active tab's terminal takes the keyboard at the next frame (a background tab has none).
void focus_active_terminal(DockTabs& d) {
    const auto i = d.active_index();
    if (!i) return;
    if (const auto* body = std::get_if<DockTerminalBody>(&d.tabs[*i].body)) d.focus_pending = body->view.read().focus_handle();
}

void show_tab(Workspace& ws, gui::Context<Workspace>& cx, std::size_t index) {
    DockTabs& d = dock_tabs(ws);
    d.active = index;
    d.collapsed = false;
    focus_active_terminal(d);
    cx.notify();
}

}  // namespace

void toggle_dock_key(Workspace& ws, gui::Context<Workspace>& cx) {
    if (ws.ssh_mode) return;
    DockTabs& d = dock_tabs(ws);
    if (d.tabs.empty()) {
        open_shell_tab(ws, cx);
        return;
    }
    // Read before the flip, since only unfolding should take the keyboard; folding leaves
    // focus_pending as it is.
    const bool opening = d.collapsed;
    d.collapsed = !d.collapsed;
    if (opening) focus_active_terminal(d);
    cx.notify();
}

void new_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx) {
    if (!ws.ssh_mode) open_shell_tab(ws, cx);
}

void close_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx) {
    if (ws.ssh_mode) return;
    DockTabs& d = dock_tabs(ws);
    const auto i = d.active_index();
    // A collapsed dock ignores the key, so a tab out of sight is not closed by it.
    if (d.collapsed || !i) return;
    close_dock_tab(ws, cx, d.tabs[*i].id);
    // Looks up the active tab afresh, as closing may have shifted the index; with no tab left this
    // does nothing.
    focus_active_terminal(dock_tabs(ws));
    cx.notify();
}

void step_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx, int delta) {
    if (ws.ssh_mode) return;
    DockTabs& d = dock_tabs(ws);
    const auto i = d.active_index();
    if (d.tabs.empty() || !i) return;
    const auto n = static_cast<long>(d.tabs.size());
    // Signed arithmetic with a second modulo, because % keeps the sign in C++. With 3 tabs, from
    // index 0 by -1: -1 % 3 is -1, plus 3 is 2, so the last tab is shown.
    show_tab(ws, cx, static_cast<std::size_t>(((static_cast<long>(*i) + delta) % n + n) % n));
}

void pick_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx, std::size_t n) {
    if (n == 0 || n > dock_tabs(ws).tabs.size()) return;
    show_tab(ws, cx, n - 1);
}

}  // namespace kelmo::app
