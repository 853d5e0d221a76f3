#pragma once
// The snapshot mode's scripted logs panel and dock: KELMO_KC_CONFIRM
// ("uninstall", "rollback" or a plugin's name), KELMO_KC_SHELL and
// KELMO_KC_RUN, read when the step runs.
#include <cstdint>
#include <optional>

#include "app/workspace/popout_target.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Before the dock's: KELMO_KC_TAB (a release panel section, with
// KELMO_KC_ALL_VALUES, on the Release tab), KELMO_KC_LOGS (comma-separated words "all", "wrap",
// "regex", "tailall", "highlight", "notimestamps"), KELMO_KC_LOG_FILTER (the
// search row, open with that text) and KELMO_KC_MENU ("container", "range",
// "more"; any other text closes the open menu).
void apply_log_overrides(Workspace& ws, gui::Context<Workspace>& cx);
void apply_dock_overrides(Workspace& ws, gui::Context<Workspace>& cx);
// After the popovers and the row menu: KELMO_KC_ACTIONS, then KELMO_EXEC_INPUT
// typed into the exec session (a backslash and "n" stand for Enter).
void apply_late_overrides(Workspace& ws);

// What the window was started with: KELMO_INSPECT, KELMO_TAB, KELMO_PALETTE.
struct SnapshotStart {
    std::optional<std::uint64_t> row;  // position among the rows as the table shows them
    InspectorTab tab = 0;
    bool palette = false;
};

// The whole step, once, in one update of the workspace: the start-up row and
// tab, the palette, the overrides above with KELMO_KC_ROW_MENU between the
// popovers and KELMO_KC_ACTIONS, then a refresh of the window. Every
// variable is read here, so its value is the one of this moment.
void apply_snapshot_overrides(Workspace& ws, const SnapshotStart& start, gui::Window& window,
                              gui::Context<Workspace>& cx);

}  // namespace kelmo::app
