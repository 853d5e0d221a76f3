#pragma once
// The inspector's actions popover: a backdrop that closes it and the menu
// of what can be done with the selected object.
#include <string>

#include "gui/element.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {
class Workspace;
}

namespace kelmo::app::ka {

// "kubectl get pods web-0 -n shop -o yaml"; no " -n" for cluster-scoped rows.
std::string kubectl_get_command(const kube::ResourceRow& row);

// Empty when nothing is selected; drawn while the open popover is the inspector's.
gui::AnyElement render_inspector_actions(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app::ka
