/*
 * Makes a dock record stamped with the current steady-clock time.
 */
#include "app/records/dock_state.h"

namespace kelmo::app {

DockState DockState::create() {
    DockState d;
    d.started_at = std::chrono::steady_clock::now();
    return d;
}

}  // namespace kelmo::app
