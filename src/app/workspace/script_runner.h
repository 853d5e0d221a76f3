#pragma once
// KELMO_KA: a script of steps that drives the main window once its first
// data has loaded (views, rows, menus, dialogs, typing, window images).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// The steps of a script: cut at ";", trimmed, empty pieces dropped.
std::vector<std::string> script_steps(std::string_view text);
// The milliseconds of a wait step ("wait:250", "wait:+250"); none for any other step.
std::optional<std::uint64_t> wait_step_ms(std::string_view step);
// Plays one step; unknown steps are reported on standard error.
void run_script_step(Workspace& ws, std::string_view step, gui::Window& window, gui::Context<Workspace>& cx);
// Starts the player when KELMO_KA holds a script.
core::JoinHandle<> start_script(gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
