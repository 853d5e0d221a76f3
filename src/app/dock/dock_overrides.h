#pragma once
// The snapshot mode's scripted dock: KELMO_KC_CONFIRM ("uninstall",
// "rollback" or a plugin's name), KELMO_KC_SHELL and KELMO_KC_RUN, read when
// the step runs.
namespace kelmo::gui {
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

void apply_dock_overrides(Workspace& ws, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
