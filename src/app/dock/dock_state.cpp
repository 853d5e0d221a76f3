/*
 * Creates the starting dock state, filling in the name rule check and start time.
 */
#include "app/dock/dock_state.h"

#include "app/dock/name_rule.h"

namespace kelmo::app {

DockState DockState::create() {
    DockState d;
    d.kelmo_names_ready = kelmo_name_rule_installed();
    d.started_at = std::chrono::steady_clock::now();
    return d;
}

}  // namespace kelmo::app
