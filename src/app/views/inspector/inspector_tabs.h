#pragma once
// The body of the inspector's current tab, chosen by the stored tab alone.
#include "gui/element.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

gui::AnyElement render_inspector_body(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                      gui::Context<Workspace>& cx);

}  // namespace kelmo::app
