#pragma once
// The KELMO_KA player: a foreground task that waits for the first cluster
// data, then plays the script's steps one by one with a pause after each.
#include <string>
#include <vector>

#include "core/task.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Spawns the player over `steps` on the window's executor; it holds the
// workspace weakly and ends silently once the window or the workspace is gone.
core::JoinHandle<> play_script(gui::Window& window, gui::Context<Workspace>& cx, std::vector<std::string> steps);
// With KELMO_KA set (valid UTF-8) the player over its steps, else no task.
core::JoinHandle<> start_script(gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
