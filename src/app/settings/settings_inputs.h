#pragma once
// The settings window's two inputs, made for one window.
#include "app/records/settings_state.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Creates the two inputs (bare), subscribes the workspace to them and loads
// the settings.
SettingsState new_settings_inputs(gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
