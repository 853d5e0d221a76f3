#pragma once
// The inspector panel for one row: header (kind icon, name, namespace,
// status, buttons), the tab strip with its sliding pill, and the body of the
// current tab. Drawn every frame from the row and the workspace.
#include <string_view>

#include "gui/element.h"
#include "kube/resource_kind.h"
#include "kube/resource_row.h"

namespace kelmo::gui {
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;

// The icon of a kind in the header ("cube", "server", "logo:argocd", ...).
std::string_view inspector_kind_icon(kube::ResourceKind kind);

gui::AnyElement render_inspector(Workspace& ws, const kube::ResourceRow& row, gui::Window& window,
                                 gui::Context<Workspace>& cx);
// The root view's hook: the row the inspector shows now (`inspector_row`).
gui::AnyElement render_inspector_pane(Workspace& ws, gui::Window& window, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
