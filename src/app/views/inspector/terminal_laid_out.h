#pragma once
// What an exec session says before the inspector's terminal has been laid
// out once. Fed then, the greeting would be written at the terminal's
// 80-column default and lose the columns past the pane's edge when the grid
// shrinks to the pane (the grid is not reflowed); held, it is fed once the
// terminal has its real grid. Kept in the workspace's extras.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/terminal/ghostty_terminal.h"

namespace kelmo::app {

struct ExecHeldOutput {
    bool holding = false;
    std::uint64_t generation = 0;  // the session it belongs to
    std::string bytes;
    // The session's own closing line, written after the held output as the
    // program's text rather than fed as the remote side's.
    std::string closing;
};

// More than this is not held: a shell that keeps talking while no frame is
// drawn (a hidden window) would otherwise grow it without end. Past it, what
// is held goes to the terminal at its current grid, whose scrollback bounds it.
inline constexpr std::size_t kExecHoldLimit = 256 * 1024;

// Holds `bytes` after what is held and gives back nothing, or, once that
// would pass the limit, stops holding and gives back everything in order.
inline std::string hold_exec_output(ExecHeldOutput& held, std::string bytes) {
    if (held.bytes.size() + bytes.size() <= kExecHoldLimit) {
        held.bytes += bytes;
        return {};
    }
    std::string out = std::move(held.bytes);
    out += bytes;
    held.holding = false;
    held.bytes.clear();
    return out;
}

// The terminal has been drawn (its grid follows its pane from then on).
inline bool terminal_laid_out(const ui::terminal::GhosttyTerminal& term) {
    return term.layout().origin_x > 0 || term.layout().origin_y > 0;
}

}  // namespace kelmo::app
