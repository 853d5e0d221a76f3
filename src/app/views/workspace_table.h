#pragma once
// The resource table fed from the workspace: its prepared page, columns,
// load state and the handlers that change the workspace.
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

gui::AnyElement render_workspace_table(Workspace& workspace, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
