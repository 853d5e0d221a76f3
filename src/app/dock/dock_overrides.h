#pragma once
// The snapshot mode's scripted logs panel and dock: KELMO_KC_CONFIRM
// ("uninstall", "rollback" or a plugin's name), KELMO_KC_SHELL and
// KELMO_KC_RUN, read when the step runs.
namespace kelmo::gui {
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

}  // namespace kelmo::app
