#pragma once
// One step of a KELMO_KA script: does to the main window what the step names,
// mostly through the operation the matching click or key calls.
#include <string_view>

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// Plays one trimmed step; an unknown verb is reported on standard error
// ("KELMO_KA: unknown step `…`"). Always redraws the workspace; never fails.
void run_script_step(Workspace& ws, std::string_view step, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
