#pragma once
// The menu a right press on a table row opens, a popover of the workspace.
#include <optional>

#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// None when there is no anchor or no row to show.
std::optional<gui::AnyElement> render_row_menu(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
