#pragma once
// The bottom dock: the tab bar (tabs, indicator, new-tab and collapse
// buttons) and the active tab's header and terminal or captured output.
#include "gui/element.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// An empty element without tabs (which also forgets closing tabs and a drag).
gui::AnyElement render_dock(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
