#pragma once
// The main content column's one page: the SSH side in SSH mode, nothing in a
// popout window, else the page of the current view.
#include "gui/element.h"
#include "kube/resource_kind.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

enum class MainPage { Ssh, Empty, Overview, ResourceTable, ArgoApps, PortForwards, ClusterTools, KelmoForwards };

MainPage main_page_for(bool ssh_mode, bool popout, kube::ResourceKind view);

gui::AnyElement render_main_content(Workspace& workspace, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
