#pragma once
// Whether the inspector's terminal has been laid out in its pane. Before its
// first frame it has only its 80-column default grid: a shell started then
// would be told that size first, and what it writes would be cut when the
// grid shrinks to the pane (the grid is not reflowed). A session starts once
// this holds (Workspace::start_exec_session, render_exec_tab).
#include "ui/terminal/ghostty_terminal.h"

namespace kelmo::app {

inline bool terminal_laid_out(const ui::terminal::GhosttyTerminal& term) {
    return term.layout().origin_x > 0 || term.layout().origin_y > 0;
}

}  // namespace kelmo::app
