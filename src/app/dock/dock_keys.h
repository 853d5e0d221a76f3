#pragma once
// What the terminal dock's keys do: show or hide the dock (opening a first
// shell tab), open and close tabs, and move between them; each move gives the
// keyboard to the active tab's terminal.
#include <cstddef>

namespace kelmo::gui {
template <class T>
class Context;
}

namespace kelmo::app {

class Workspace;

void toggle_dock_key(Workspace& ws, gui::Context<Workspace>& cx);
void new_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx);
void close_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx);
// One tab on (+1) or back (-1), wrapping around.
void step_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx, int delta);
// Tab `n` (1 for the first); nothing when there is no such tab.
void pick_dock_tab_key(Workspace& ws, gui::Context<Workspace>& cx, std::size_t n);

}  // namespace kelmo::app
