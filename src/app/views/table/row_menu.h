#pragma once
// The menu a right press on a table row opens, and the group-by picker the
// toolbar's pill opens; both are popovers of the workspace.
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
std::optional<gui::AnyElement> render_group_by_popover(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
