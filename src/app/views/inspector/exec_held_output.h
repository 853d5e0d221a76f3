#pragma once
// What an exec session says before the inspector's terminal has been laid
// out once. Fed then, the greeting would be written at the terminal's
// 80-column default and lose the columns past the pane's edge when the grid
// shrinks to the pane (the grid is not reflowed); held, it is fed once the
// terminal has its real grid. Kept in the workspace's extras.
#include <cstdint>
#include <string>

#include "ui/terminal/ghostty_terminal.h"

namespace kelmo::app {

struct ExecHeldOutput {
    bool holding = false;
    std::uint64_t generation = 0;  // the session it belongs to
    std::string bytes;
};

// The terminal has been drawn (its grid follows its pane from then on).
inline bool terminal_laid_out(const ui::terminal::GhosttyTerminal& term) {
    return term.layout().origin_x > 0 || term.layout().origin_y > 0;
}

}  // namespace kelmo::app
