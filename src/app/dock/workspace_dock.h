#pragma once
// The workspace's dock operations: opening a tab for a command (terminal or
// background), the local shell tab, the tasks that bring a process's output
// into its tab, the terminal's events, and closing and dragging tabs.
#include <cstdint>

#include "app/dock/dock_tabs.h"
#include "ui/terminal/terminal_model.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;
using WorkspaceCx = gui::Context<Workspace>;

// The workspace's tabs record, made on first use.
DockTabs& dock_tabs(Workspace& ws);

// Opens the command in a new active tab and expands the dock; every failure
// ends up in the tab ("Could not start {program}: {error}", status Failed).
void open_plugin_tab(Workspace& ws, WorkspaceCx& cx, DockCommand command);
// The user's shell (the "shell" setting when it exists, else the first found)
// in a terminal tab whose KUBECONFIG selects the current context.
void open_shell_tab(Workspace& ws, WorkspaceCx& cx);
// Key input to the process, a size change to its terminal, a copy toast.
void on_dock_terminal_event(Workspace& ws, WorkspaceCx& cx, std::uint64_t id, const ui::terminal::TerminalEvent& e);
void close_dock_tab(Workspace& ws, WorkspaceCx& cx, std::uint64_t id);
void activate_dock_tab(Workspace& ws, WorkspaceCx& cx, std::uint64_t id);
void begin_dock_tab_drag(Workspace& ws, WorkspaceCx& cx, std::uint64_t id, float grab);
void drag_dock_tab_to(Workspace& ws, WorkspaceCx& cx, float x);
void end_dock_tab_drag(Workspace& ws, WorkspaceCx& cx);

// Output kept per background tab and taken per terminal tick.
inline constexpr std::size_t kDockOutputLimit = 2097152;
inline constexpr std::size_t kDockTickBytes = 524288;

}  // namespace kelmo::app
