#pragma once
// The agents page over the main window: the switch, the Access and Activity
// tabs and Done; the approval overlay takes its place while requests wait.
#include <optional>

#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// The approval overlay while anyone waits, else the page when it is open, else nothing.
std::optional<gui::AnyElement> render_agents_page(Workspace& w, gui::Window& window, gui::Context<Workspace>& cx);
// The Access tab: setup, hosts, contexts.
gui::AnyElement render_agents_access(Workspace& w, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
